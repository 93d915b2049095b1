#include "recognition/hold_gesture.h"

#include <cmath>

namespace gestly::recognition {

std::optional<Pose> HoldGesture::update(std::optional<HandReading> reading, double now) {
  if (reading && reading->pose) {
    const Pose pose = *reading->pose;
    lastSeen_ = now;
    if (!armed_) return std::nullopt;  // the hand is still up after a fire
    // Compared with where the hold began, not the previous frame, so a slow drift cannot add up.
    if (held_ && held_->pose == pose &&
        std::hypot(reading->wrist.x - held_->wrist.x, reading->wrist.y - held_->wrist.y) <=
            maxDrift * reading->palm) {
      if (now - held_->since >= holdTime) {
        armed_ = false;
        return pose;
      }
      return std::nullopt;
    }
    held_ = Held{pose, now, reading->wrist};
    return std::nullopt;
  }
  // Only frames without a pose test the gap, measured from the last frame that had one.
  const double limit = armed_ ? gapTolerance : releaseTime;
  if (now - lastSeen_ > limit) {
    held_.reset();
    armed_ = true;
  }
  return std::nullopt;
}

void HoldGesture::reset() {
  held_.reset();
  lastSeen_ = -std::numeric_limits<double>::infinity();
  armed_ = true;
}

}  // namespace gestly::recognition
