// Cost of the recognition core per call: the hand reader runs for up to two hands per analysed frame, the
// hold gesture once per frame, the own-gesture matcher for each hand that shows none of the five poses, all
// on the camera queue.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "recognition/gesture_key.h"
#include "recognition/hand_reader.h"
#include "recognition/hold_gesture.h"
#include "recognition/own_gesture.h"

namespace {

using gestly::recognition::HandObservation;
using gestly::recognition::HandReader;
using gestly::recognition::HandReading;
using gestly::recognition::HoldGesture;
using gestly::recognition::Joint;
using gestly::recognition::OwnGesture;
using gestly::recognition::OwnGestureMatcher;
using gestly::recognition::OwnShape;
using gestly::recognition::Pose;

// A right hand showing an open palm in a 4:3 frame (all 21 joints, as the detector gives them).
HandObservation openPalm() {
  constexpr double aspect = 4.0 / 3.0;
  HandObservation hand;
  hand.chirality = gestly::recognition::Side::right;
  const std::initializer_list<std::pair<Joint, std::pair<double, double>>> points = {
      {Joint::wrist, {0.50, 0.20}},     {Joint::thumbCMC, {0.44, 0.26}},  {Joint::thumbMP, {0.38, 0.32}},
      {Joint::thumbIP, {0.34, 0.37}},   {Joint::thumbTip, {0.30, 0.40}},  {Joint::indexMCP, {0.44, 0.45}},
      {Joint::indexPIP, {0.44, 0.55}},  {Joint::indexDIP, {0.44, 0.60}},  {Joint::indexTip, {0.44, 0.65}},
      {Joint::middleMCP, {0.50, 0.45}}, {Joint::middlePIP, {0.50, 0.55}}, {Joint::middleDIP, {0.50, 0.60}},
      {Joint::middleTip, {0.50, 0.65}}, {Joint::ringMCP, {0.56, 0.45}},   {Joint::ringPIP, {0.56, 0.55}},
      {Joint::ringDIP, {0.56, 0.60}},   {Joint::ringTip, {0.56, 0.65}},   {Joint::littleMCP, {0.62, 0.42}},
      {Joint::littlePIP, {0.62, 0.50}}, {Joint::littleDIP, {0.62, 0.55}}, {Joint::littleTip, {0.62, 0.58}},
  };
  for (const auto& [joint, p] : points) hand.set(joint, {p.first / aspect, p.second, 0.9F});
  return hand;
}

void handReaderRead(benchmark::State& state) {
  const HandObservation hand = openPalm();
  if (HandReader::read(hand, 4.0 / 3.0)->pose != Pose::openPalm) state.SkipWithError("not an open palm");
  for (auto _ : state) {
    auto reading = HandReader::read(hand, 4.0 / 3.0);
    benchmark::DoNotOptimize(reading);
  }
}
BENCHMARK(handReaderRead);

// A steady hold: every frame continues it, and the gesture fires and re-arms now and then.
void holdGestureUpdate(benchmark::State& state) {
  HoldGesture hold;
  const HandReading reading{Pose::peace, gestly::recognition::Side::right, {0.5, 0.5}, 0.2};
  double now = 0;
  int frame = 0;
  for (auto _ : state) {
    // Every 16th frame has no pose and comes after a long pause, so the cycle repeats.
    const bool lowered = (++frame & 15) == 0;
    now += lowered ? 1.0 : 0.08;
    auto fired = hold.update(lowered ? std::nullopt : std::optional<HandReading>(reading), now);
    benchmark::DoNotOptimize(fired);
  }
}
BENCHMARK(holdGestureUpdate);

// The same hold of an own gesture, by a key the caller keeps, as the frame analysis does: comparing ids
// instead of poses.
void holdGestureUpdateOwn(benchmark::State& state) {
  HoldGesture hold;
  const auto key = gestly::recognition::GestureKey::own("own-0123456789abcdef");
  const HandReading reading{std::nullopt, gestly::recognition::Side::right, {0.5, 0.5}, 0.2};
  double now = 0;
  int frame = 0;
  for (auto _ : state) {
    const bool lowered = (++frame & 15) == 0;
    now += lowered ? 1.0 : 0.08;
    const bool fired = hold.update(lowered ? nullptr : &key, reading, now);
    benchmark::DoNotOptimize(fired);
  }
}
BENCHMARK(holdGestureUpdateOwn);

// The hand with every joint moved by `step` image units, a different way for each joint.
HandObservation nudged(const HandObservation& hand, double step) {
  HandObservation out = hand;
  for (std::size_t j = 0; j < gestly::recognition::kJointCount; ++j) {
    auto& point = *(*out.joints)[j];
    point.x += step * static_cast<double>(j % 3);
    point.y += step * static_cast<double>(j % 5);
  }
  return out;
}

// Three own gestures of thirty templates each, and a hand near the last template of the last one, so that
// no comparison can give up early on the way there. The reading is the caller's, with no pose.
void ownGestureMatch(benchmark::State& state) {
  const HandObservation hand = openPalm();
  std::vector<OwnGesture> gestures;
  for (int g = 0; g < 3; ++g) {
    OwnGesture& gesture = gestures.emplace_back();
    gesture.threshold = gestly::recognition::kOwnMaxThreshold;
    for (int t = 0; t < 30; ++t) {
      gesture.templates.push_back(*OwnShape::of(nudged(hand, 0.004 * (30 * (2 - g) + 30 - t)), 4.0 / 3.0));
    }
  }
  const OwnGestureMatcher matcher(std::move(gestures));
  auto reading = HandReader::read(hand, 4.0 / 3.0);
  reading->pose.reset();
  if (!matcher.match(hand, 4.0 / 3.0, reading)) state.SkipWithError("no match");
  for (auto _ : state) {
    auto match = matcher.match(hand, 4.0 / 3.0, reading);
    benchmark::DoNotOptimize(match);
  }
}
BENCHMARK(ownGestureMatch)->Unit(benchmark::kMicrosecond);

}  // namespace
