// Hands for the recorder's tests, with all 21 joints as the detector gives them, and a camera that shows one
// of them frame after frame: the stand-in for the camera watcher's feed, stepped on a manual queue.
//
// Hands are drawn in image heights (y up) with the wrist at the origin and a palm of 0.25, then turned a
// little about the wrist and placed in the frame, as a person holds a pose not quite the same each time.
#pragma once

#include <cmath>
#include <functional>
#include <map>
#include <optional>

#include "dispatch/manual_queue.h"
#include "recognition/hand_observation.h"
#include "recognition/hand_reading.h"
#include "ui/own_gesture_recording.h"

namespace gestly::ui::testing {

using recognition::Joint;
using HandPoints = std::map<Joint, recognition::Point>;

// Four fingers folded, the thumb lying across them: the reader sees no pose in it.
inline HandPoints fist() {
  return {
      {Joint::wrist, {0, 0}},           {Joint::thumbCMC, {-0.05, 0.05}},  {Joint::thumbMP, {-0.09, 0.12}},
      {Joint::thumbIP, {-0.06, 0.18}},  {Joint::thumbTip, {-0.01, 0.2}},   {Joint::indexMCP, {-0.06, 0.25}},
      {Joint::indexPIP, {-0.04, 0.3}},  {Joint::indexDIP, {-0.045, 0.26}}, {Joint::indexTip, {-0.05, 0.22}},
      {Joint::middleMCP, {0, 0.25}},    {Joint::middlePIP, {0.02, 0.3}},   {Joint::middleDIP, {0.015, 0.26}},
      {Joint::middleTip, {0.01, 0.22}}, {Joint::ringMCP, {0.06, 0.25}},    {Joint::ringPIP, {0.08, 0.3}},
      {Joint::ringDIP, {0.075, 0.26}},  {Joint::ringTip, {0.07, 0.22}},    {Joint::littleMCP, {0.12, 0.22}},
      {Joint::littlePIP, {0.14, 0.27}}, {Joint::littleDIP, {0.135, 0.23}}, {Joint::littleTip, {0.13, 0.2}},
  };
}

// The fist with the index finger straight up: no pose of the reader's either.
inline HandPoints pointing() {
  HandPoints points = fist();
  points[Joint::indexPIP] = {-0.06, 0.33};
  points[Joint::indexDIP] = {-0.06, 0.39};
  points[Joint::indexTip] = {-0.06, 0.45};
  return points;
}

// The fist with the thumb raised high above it: the reader's thumbs up.
inline HandPoints thumbsUp() {
  HandPoints points = fist();
  points[Joint::thumbMP] = {-0.12, 0.2};
  points[Joint::thumbIP] = {-0.12, 0.32};
  points[Joint::thumbTip] = {-0.12, 0.45};
  return points;
}

// The detector's view of `points` turned by `degrees` about the wrist, in an image `aspect` wide.
inline recognition::HandObservation handOf(const HandPoints& points, double degrees = 0, double aspect = 1) {
  const double a = degrees * std::acos(-1.0) / 180;
  recognition::HandObservation hand;
  hand.chirality = recognition::Side::right;
  hand.joints.emplace();
  for (const auto& [joint, p] : points) {
    const double x = p.x * std::cos(a) - p.y * std::sin(a);
    const double y = p.x * std::sin(a) + p.y * std::cos(a);
    hand.set(joint, {(0.5 * aspect + x) / aspect, 0.3 + y, 0.9F});
  }
  return hand;
}

// Frames every `interval` seconds on `queue`: `shown` says what the camera sees at each moment (its
// argument is the time since the camera started), and every frame goes to `feed`.
class FakeCamera {
 public:
  FakeCamera(dispatch::ManualClock& clock, dispatch::ManualQueue& queue,
             std::function<void(const HandFrame&)> feed, double interval = 0.08)
      : clock_(clock), queue_(queue), feed_(std::move(feed)), interval_(interval), start_(clock.now()) {}

  // Runs the camera for `seconds`, a frame at each step, the queue's due steps between frames.
  void run(double seconds, const std::function<std::optional<recognition::HandObservation>(double)>& shown) {
    const double end = clock_.now() + seconds - 1e-9;
    while (clock_.now() < end) {
      feed_({shown(clock_.now() - start_), aspect});
      queue_.advance(interval_);
    }
  }
  // The same hand all along, wobbling by a degree or two from frame to frame and by `tilt` in all.
  void hold(double seconds, const HandPoints& points, double tilt = 0) {
    int frame = 0;
    run(seconds, [&](double) { return handOf(points, tilt + ((frame++ % 3) - 1) * 1.5, aspect); });
  }
  void empty(double seconds) {
    run(seconds, [](double) { return std::nullopt; });
  }

  double aspect = 1;

 private:
  dispatch::ManualClock& clock_;
  dispatch::ManualQueue& queue_;
  std::function<void(const HandFrame&)> feed_;
  double interval_;
  double start_;
};

}  // namespace gestly::ui::testing
