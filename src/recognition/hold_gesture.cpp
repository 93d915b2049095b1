#include "recognition/hold_gesture.h"

#include <cmath>

namespace gestly::recognition {

bool HoldGesture::update(const GestureKey* shown, const HandReading& hand, double now) {
  if (shown != nullptr) {
    lastSeen_ = now;
    if (!armed_) return false;  // the hand is still up after a fire
    // Compared with where the hold began, not the previous frame, so a slow drift cannot add up.
    if (held_ && held_->key == *shown &&
        std::hypot(hand.wrist.x - held_->wrist.x, hand.wrist.y - held_->wrist.y) <= maxDrift * hand.palm) {
      if (now - held_->since >= holdTime) {
        armed_ = false;
        return true;
      }
      return false;
    }
    // Assigned in place, so that a new hold of an own gesture reuses the storage of the last one's id.
    if (held_) {
      held_->key = *shown;
      held_->since = now;
      held_->wrist = hand.wrist;
    } else {
      held_.emplace(Held{*shown, now, hand.wrist});
    }
    return false;
  }
  // Only frames without a gesture test the gap, measured from the last frame that had one.
  const double limit = armed_ ? gapTolerance : releaseTime;
  if (now - lastSeen_ > limit) {
    held_.reset();
    armed_ = true;
  }
  return false;
}

std::optional<Pose> HoldGesture::update(std::optional<HandReading> reading, double now) {
  if (reading && reading->pose) {
    const GestureKey key(*reading->pose);
    if (update(&key, *reading, now)) return reading->pose;
    return std::nullopt;
  }
  update(nullptr, HandReading{}, now);
  return std::nullopt;
}

void HoldGesture::reset() {
  held_.reset();
  lastSeen_ = -std::numeric_limits<double>::infinity();
  armed_ = true;
}

}  // namespace gestly::recognition
