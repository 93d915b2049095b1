#include "camera/frame_analysis.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "log/log.h"
#include "recognition/hand_reader.h"

namespace gestly::camera {

using recognition::GestureKey;
using recognition::HandReading;
using recognition::Pose;

namespace {

std::array<GestureKey, recognition::allPoses.size()> poseKeys() {
  const auto& p = recognition::allPoses;
  return {p[0], p[1], p[2], p[3], p[4]};
}

}  // namespace

FrameAnalysis::FrameAnalysis(const dispatch::Clock& clock,
                             std::unique_ptr<recognition::HandDetector> detector, bool verbose,
                             Announcer& announcer)
    : clock_(clock),
      detector_(std::move(detector)),
      verbose_(verbose),
      announcer_(announcer),
      poseKeys_(poseKeys()) {
  // Two hands at most, so readings never grow past this on the frame path.
  seen_.reserve(4);
}

void FrameAnalysis::setOwnGestures(const std::vector<OwnGestureWatch>& gestures) {
  const bool same =
      std::ranges::equal(gestures, ownKeys_,
                         [](const OwnGestureWatch& g, const GestureKey& k) { return k.ownId() == g.id; }) &&
      std::ranges::equal(
          gestures, ownMatcher_.gestures(),
          [](const OwnGestureWatch& g, const recognition::OwnGesture& o) { return g.gesture == o; });
  if (same) return;
  std::vector<recognition::OwnGesture> matched;
  std::vector<GestureKey> keys;
  matched.reserve(gestures.size());
  keys.reserve(gestures.size());
  for (const auto& watch : gestures) {
    matched.push_back(watch.gesture);
    keys.push_back(GestureKey::own(watch.id));
  }
  ownMatcher_ = recognition::OwnGestureMatcher(std::move(matched));
  ownKeys_ = std::move(keys);
}

bool FrameAnalysis::isDue(double now) {
  const double lastHand = lastHandSeen_.load(std::memory_order_acquire);
  const double interval = now - lastHand < activeSpell ? activeInterval : idleInterval;
  if (now - lastDue_.load(std::memory_order_acquire) < interval) return false;
  if (!steady_.load(std::memory_order_acquire)) return true;
  // Only frames the full pacing takes, so that the frames analysed, and the fire, stay on its beat.
  if (!(now - lastProcessed_.load(std::memory_order_acquire) < steadyInterval)) return true;
  // The frame on which the hold would fire, by the hold gesture's own test.
  if (now - holdSince_.load(std::memory_order_acquire) >= holdFor_.load(std::memory_order_acquire)) {
    return true;
  }
  lastDue_.store(now, std::memory_order_release);
  return false;
}

void FrameAnalysis::publishSteadiness(const GestureKey* candidate, double now) {
  if (detector_) detector_->setHolding(candidate != nullptr);
  const auto& held = gesture_.held();
  // After a fire nothing fires until the hand is lowered, whatever it shows; before, the hold must have
  // gone on through this frame, not begun on it (a new gesture or a moved hand is confirmed at the full
  // pace).
  const bool disarmed = !gesture_.armed();
  const bool holding = candidate != nullptr && held && held->key == *candidate && held->since < now;
  const bool steady = candidate != nullptr && (disarmed || holding);
  holdSince_.store(disarmed || !held ? std::numeric_limits<double>::infinity() : held->since,
                   std::memory_order_release);
  steady_.store(steady, std::memory_order_release);
}

std::optional<double> FrameAnalysis::admit() {
  const double now = clock_.now();
  if (!isDue(now)) return std::nullopt;
  return now;
}

std::optional<std::vector<recognition::HandObservation>> FrameAnalysis::detect(
    const recognition::ImageView& image, double now) {
  // Without a detector every frame fails detection, which drops it quietly.
  if (!detector_) return std::nullopt;
  // While no hand is followed, a still scene keeps the last "no hand" (see StillScene).
  if (!following_ && scene_.sample(image) && scene_.matches(now))
    return std::vector<recognition::HandObservation>{};
  auto hands = detector_->detect(image);
  // Only a search of the whole frame counts as "no hand": losing a followed hand says nothing about the
  // rest of the picture, so the frame after it is searched.
  if (hands && hands->empty() && !following_) {
    scene_.remember(now);
  } else {
    scene_.forget();
  }
  following_ = hands && !hands->empty();
  return hands;
}

void FrameAnalysis::setHoldTime(double seconds) {
  gesture_.holdTime = seconds;
  holdFor_.store(seconds, std::memory_order_release);
}

void FrameAnalysis::resetGesture() {
  gesture_.reset();
  steady_.store(false, std::memory_order_release);
}

void FrameAnalysis::resetTracking() {
  if (detector_) detector_->resetTracking();
  following_ = false;
  scene_.forget();
  steady_.store(false, std::memory_order_release);
}

void FrameAnalysis::captureOutput(const Frame& frame) {
  // Pacing was decided by admit() before the frame was converted.
  const double now = frame.time;
  if (!frame.image || frame.image->data == nullptr || frame.image->width <= 0 || frame.image->height <= 0) {
    return;
  }
  lastProcessed_.store(now, std::memory_order_release);
  lastDue_.store(now, std::memory_order_release);

  auto hands = detect(*frame.image, now);
  if (!hands) {
    // Nothing is known of the hand: back to the full pace.
    steady_.store(false, std::memory_order_release);
    return;
  }
  const double aspect = static_cast<double>(frame.image->width) / static_cast<double>(frame.image->height);

  seen_.clear();
  for (const auto& hand : *hands) {
    const auto reading = recognition::HandReader::read(hand, aspect);
    if (!reading) continue;
    // Only a hand that shows none of the five is matched: a built-in pose always wins.
    std::optional<std::size_t> own;
    if (const auto match = ownMatcher_.match(hand, aspect, reading)) own = match->gesture;
    seen_.push_back({*reading, &hand, own});
  }
  // The first hand showing any of the five, the first showing an own gesture, and the first showing a
  // gesture that may fire, which is the one the hold follows.
  const Seen* posed = nullptr;
  const Seen* owned = nullptr;
  const Seen* candidate = nullptr;
  const GestureKey* key = nullptr;
  for (const auto& seen : seen_) {
    if (seen.reading.pose) {
      if (posed == nullptr) posed = &seen;
      if (candidate == nullptr && poses.contains(*seen.reading.pose)) {
        candidate = &seen;
        key = &poseKeys_[static_cast<std::size_t>(*seen.reading.pose)];
      }
    } else if (seen.own) {
      if (owned == nullptr) owned = &seen;
      if (candidate == nullptr) {
        candidate = &seen;
        key = &ownKeys_[*seen.own];
      }
    }
  }

  if (!hands->empty()) {
    lastHandSeen_.store(now, std::memory_order_release);
    if (verbose_) {
      std::string shown = "none";
      if (posed != nullptr) {
        shown = recognition::rawValue(*posed->reading.pose);
      } else if (owned != nullptr) {
        shown = recognition::logWord(ownKeys_[*owned->own]);
      }
      log::Log::write("hands=" + std::to_string(hands->size()) + " pose=" + shown);
    }
  }

  if (reportSight) {
    Sight sight;
    sight.hands = static_cast<std::int64_t>(hands->size());
    if (posed != nullptr) {
      sight.pose = posed->reading.pose;
      sight.side = posed->reading.side;
    } else if (!seen_.empty()) {
      sight.side = seen_.front().reading.side;
    }
    if (posed == nullptr && owned != nullptr) sight.ownGesture = ownKeys_[*owned->own].ownId();
    if (!seen_.empty()) sight.hand = *seen_.front().hand;
    sight.aspect = aspect;
    announcer_.post([sight](WatcherCallbacks& callbacks) { callbacks.onSight.notify(sight); });
  }

  // A held pose that is switched off fires nothing; it is told once per hold.
  const std::optional<recognition::Pose> off =
      candidate == nullptr && posed != nullptr ? posed->reading.pose : std::optional<recognition::Pose>();
  if (off != offPose_) {
    offPose_ = off;
    offSince_ = now;
    offTold_ = false;
  } else if (off && !offTold_ && now - offSince_ >= gesture_.holdTime) {
    offTold_ = true;
    announcer_.post([pose = *off](WatcherCallbacks& callbacks) { callbacks.onHeldSwitchedOff.notify(pose); });
  }

  static constexpr HandReading kNoHand{};
  if (gesture_.update(key, candidate != nullptr ? candidate->reading : kNoHand, now)) {
    const recognition::Side side = candidate->reading.side;
    if (const auto pose = key->pose()) {
      announcer_.post(
          [pose = *pose, side](WatcherCallbacks& callbacks) { callbacks.onTrigger.notify(pose, side); });
    } else {
      announcer_.post([id = std::string(key->ownId()), side](WatcherCallbacks& callbacks) {
        callbacks.onOwnTrigger.notify(id, side);
      });
    }
  }
  publishSteadiness(key, now);
}

}  // namespace gestly::camera
