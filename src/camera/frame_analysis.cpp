#include "camera/frame_analysis.h"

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
    : clock_(clock), detector_(std::move(detector)), verbose_(verbose), announcer_(announcer) {}

bool FrameAnalysis::isDue(double now) const {
  const double lastHand = lastHandSeen_.load(std::memory_order_acquire);
  const double interval = now - lastHand < activeSpell ? activeInterval : idleInterval;
  return !(now - lastProcessed_.load(std::memory_order_acquire) < interval);
}

std::optional<double> FrameAnalysis::admit() {
  const double now = clock_.now();
  if (!isDue(now)) return std::nullopt;
  return now;
}

void FrameAnalysis::captureOutput(const Frame& frame) {
  const double now = frame.time;
  if (!isDue(now)) return;
  if (!frame.image || frame.image->data == nullptr || frame.image->width <= 0 || frame.image->height <= 0) {
    return;
  }
  lastProcessed_.store(now, std::memory_order_release);

  // Without a detector every frame fails detection, which drops it quietly.
  auto hands = detector_ ? detector_->detect(*frame.image) : std::nullopt;
  if (!hands) return;
  const double aspect = static_cast<double>(frame.image->width) / static_cast<double>(frame.image->height);

  std::vector<HandReading> readings;
  readings.reserve(hands->size());
  for (const auto& hand : *hands) {
    if (auto reading = recognition::HandReader::read(hand, aspect)) readings.push_back(*reading);
  }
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
    announcer_.post([sight](const WatcherCallbacks& callbacks) {
      if (callbacks.onSight) callbacks.onSight(sight);
    });
  }

  std::optional<HandReading> fed;
  if (candidate != nullptr) fed = *candidate;
  if (auto fired = gesture.update(fed, now)) {
    announcer_.post([pose = *fired, side = fed->side](const WatcherCallbacks& callbacks) {
      if (callbacks.onTrigger) callbacks.onTrigger(pose, side);
    });
  }
}

}  // namespace gestly::camera
