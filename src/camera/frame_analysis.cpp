#include "camera/frame_analysis.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "log/log.h"
#include "recognition/hand_reader.h"

namespace gestly::camera {

using recognition::HandReading;
using recognition::Pose;

FrameAnalysis::FrameAnalysis(const dispatch::Clock& clock,
                             std::unique_ptr<recognition::HandDetector> detector, bool verbose,
                             Announcer& announcer)
    : clock_(clock), detector_(std::move(detector)), verbose_(verbose), announcer_(announcer) {
  // Two hands at most, so readings never grow past this on the frame path.
  readings_.reserve(4);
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

void FrameAnalysis::publishSteadiness(const HandReading* candidate, double now) {
  if (detector_) detector_->setHolding(candidate != nullptr);
  const auto& held = gesture_.held();
  // After a fire nothing fires until the hand is lowered, whatever it shows; before, the hold must have
  // gone on through this frame, not begun on it (a new pose or a moved hand is confirmed at the full pace).
  const bool disarmed = !gesture_.armed();
  const bool holding = candidate != nullptr && held && held->pose == candidate->pose && held->since < now;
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

  readings_.clear();
  for (const auto& hand : *hands) {
    if (auto reading = recognition::HandReader::read(hand, aspect)) readings_.push_back(*reading);
  }
  const std::vector<HandReading>& readings = readings_;
  const HandReading* posed = nullptr;
  const HandReading* candidate = nullptr;
  for (const auto& reading : readings) {
    if (!reading.pose) continue;
    if (posed == nullptr) posed = &reading;
    if (candidate == nullptr && poses.contains(*reading.pose)) candidate = &reading;
  }

  if (!hands->empty()) {
    lastHandSeen_.store(now, std::memory_order_release);
    if (verbose_) {
      log::Log::write("hands=" + std::to_string(hands->size()) + " pose=" +
                      (posed != nullptr ? std::string(recognition::rawValue(*posed->pose)) : "none"));
    }
  }

  if (reportSight) {
    Sight sight;
    sight.hands = static_cast<std::int64_t>(hands->size());
    if (posed != nullptr) {
      sight.pose = posed->pose;
      sight.side = posed->side;
    } else if (!readings.empty()) {
      sight.side = readings.front().side;
    }
    announcer_.post([sight](WatcherCallbacks& callbacks) { callbacks.onSight.notify(sight); });
  }

  // A held pose that is switched off fires nothing; it is told once per hold.
  const std::optional<recognition::Pose> off =
      candidate == nullptr && posed != nullptr ? posed->pose : std::optional<recognition::Pose>();
  if (off != offPose_) {
    offPose_ = off;
    offSince_ = now;
    offTold_ = false;
  } else if (off && !offTold_ && now - offSince_ >= gesture_.holdTime) {
    offTold_ = true;
    announcer_.post([pose = *off](WatcherCallbacks& callbacks) { callbacks.onHeldSwitchedOff.notify(pose); });
  }

  std::optional<HandReading> fed;
  if (candidate != nullptr) fed = *candidate;
  if (auto fired = gesture_.update(fed, now)) {
    announcer_.post([pose = *fired, side = fed->side](WatcherCallbacks& callbacks) {
      callbacks.onTrigger.notify(pose, side);
    });
  }
  publishSteadiness(candidate, now);
}

}  // namespace gestly::camera
