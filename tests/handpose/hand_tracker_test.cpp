#include "handpose/hand_tracker.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <vector>

namespace gestly::handpose {
namespace {

using recognition::ImageView;
using recognition::Joint;
using recognition::Side;

// A palm detector that reports scripted palms, given in the letterboxed square's coordinates.
class ScriptedPalms final : public inference::Model {
 public:
  struct Palm {
    float x, y, size, score;
  };
  std::vector<Palm> palms;
  bool fail = false;
  int runs = 0;
  std::vector<float> in = std::vector<float>(192 * 192 * 3);
  std::array<std::vector<float>, 2> outputs{std::vector<float>(2016 * 18), std::vector<float>(2016)};
  std::vector<int> inShape{1, 192, 192, 3};
  std::vector<std::vector<int>> outShapes{{1, 2016, 18}, {1, 2016, 1}};

  const std::vector<int>& inputShape() const override { return inShape; }
  std::size_t outputCount() const override { return 2; }
  const std::vector<int>& outputShape(std::size_t i) const override { return outShapes.at(i); }
  std::span<float> input() override { return in; }
  std::span<const float> output(std::size_t i) const override { return outputs[i]; }
  bool run() override {
    ++runs;
    if (fail) return false;
    std::fill(outputs[0].begin(), outputs[0].end(), 0.0f);
    std::fill(outputs[1].begin(), outputs[1].end(), -20.0f);
    const auto anchors = makePalmAnchors();
    for (const Palm& p : palms) {
      // The stride-8 anchor of the cell under the palm's centre.
      const std::size_t i = static_cast<std::size_t>(std::floor(p.y * 24) * 24 + std::floor(p.x * 24)) * 2;
      float* r = outputs[0].data() + i * 18;
      r[0] = (p.x - anchors[i].x) * 192;
      r[1] = (p.y - anchors[i].y) * 192;
      r[2] = r[3] = p.size * 192;
      r[4] = r[0];  // wrist below the centre
      r[5] = r[1] + p.size * 0.4f * 192;
      r[8] = r[0];  // middle knuckle above it
      r[9] = r[1] - p.size * 0.4f * 192;
      outputs[1][i] = std::log(p.score / (1 - p.score));
    }
    return true;
  }
};

// A landmark model that always sees the same upright open hand filling its crop.
class ScriptedLandmarks final : public inference::Model {
 public:
  float presence = 0.95f;
  float handedness = 0.9f;
  float scale = 1.0f;               // multiplies every landmark value, to script wild outputs
  std::deque<float> nextPresences;  // when given, the presence of the next runs, one each
  // A hand that stays put over many frames: drawn where the region taken from its landmarks for the next
  // frame is the region it was read in. The default hand walks down its crop a little on every frame.
  bool steady = false;
  bool fail = false;
  int runs = 0;
  std::vector<float> in = std::vector<float>(224 * 224 * 3);
  std::array<std::vector<float>, 4> outputs{std::vector<float>(63), std::vector<float>(1),
                                            std::vector<float>(1), std::vector<float>(63)};
  std::vector<int> inShape{1, 224, 224, 3};
  std::vector<std::vector<int>> outShapes{{1, 63}, {1, 1}, {1, 1}, {1, 63}};

  const std::vector<int>& inputShape() const override { return inShape; }
  std::size_t outputCount() const override { return 4; }
  const std::vector<int>& outputShape(std::size_t i) const override { return outShapes.at(i); }
  std::span<float> input() override { return in; }
  std::span<const float> output(std::size_t i) const override { return outputs[i]; }
  bool run() override {
    ++runs;
    if (fail) return false;
    static constexpr float shape[21][2] = {
        {0, 1},          {-0.4f, 0.8f},   {-0.6f, 0.5f},   {-0.75f, 0.25f}, {-0.85f, 0.05f}, {-0.3f, 0.1f},
        {-0.35f, -0.3f}, {-0.37f, -0.5f}, {-0.38f, -0.7f}, {0, 0},          {0, -0.45f},     {0, -0.7f},
        {0, -0.9f},      {0.3f, 0.05f},   {0.27f, -0.35f}, {0.28f, -0.55f}, {0.29f, -0.75f}, {0.45f, 0.15f},
        {0.5f, -0.15f},  {0.52f, -0.3f},  {0.54f, -0.45f}};
    const float x = steady ? 121.6f : 112, y = steady ? 102 : 121, size = steady ? 77.25f : 77;
    for (int i = 0; i < 21; ++i) {
      outputs[0][static_cast<std::size_t>(i * 3)] = (x + shape[i][0] * size) * scale;
      outputs[0][static_cast<std::size_t>(i * 3 + 1)] = (y + shape[i][1] * size) * scale;
      outputs[0][static_cast<std::size_t>(i * 3 + 2)] = 0;
    }
    outputs[1][0] = presence;
    if (!nextPresences.empty()) {
      outputs[1][0] = nextPresences.front();
      nextPresences.pop_front();
    }
    outputs[2][0] = handedness;
    return true;
  }
};

class HandTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto palm = std::make_unique<ScriptedPalms>();
    auto landmark = std::make_unique<ScriptedLandmarks>();
    palms = palm.get();
    landmarks = landmark.get();
    std::string error;
    tracker = HandTracker::create(std::move(palm), std::move(landmark), &error);
    ASSERT_TRUE(tracker) << error;
  }
  std::optional<std::vector<recognition::HandObservation>> detect(int w = 640, int h = 480) {
    pixels.assign(static_cast<std::size_t>(w * h * 3), 128);
    return tracker->detect(ImageView{pixels.data(), w, h, static_cast<std::size_t>(w * 3)});
  }

  ScriptedPalms* palms = nullptr;
  ScriptedLandmarks* landmarks = nullptr;
  std::unique_ptr<HandTracker> tracker;
  std::vector<std::uint8_t> pixels;
};

TEST_F(HandTrackerTest, RunsOnlyTheLandmarkModelWhileTwoHandsAreTracked) {
  palms->palms = {{0.3f, 0.5f, 0.12f, 0.8f}, {0.7f, 0.5f, 0.12f, 0.95f}};
  auto hands = detect();
  ASSERT_TRUE(hands);
  ASSERT_EQ(hands->size(), 2u);
  EXPECT_EQ(palms->runs, 1);
  EXPECT_EQ(landmarks->runs, 2);
  // Detector order is the palms' score order.
  EXPECT_GT(hands->at(0).joint(Joint::wrist)->x, 0.5);
  EXPECT_LT(hands->at(1).joint(Joint::wrist)->x, 0.5);

  for (int frame = 0; frame < 3; ++frame) {
    hands = detect();
    ASSERT_TRUE(hands);
    EXPECT_EQ(hands->size(), 2u);
  }
  EXPECT_EQ(palms->runs, 1);
  EXPECT_EQ(landmarks->runs, 8);
  EXPECT_EQ(tracker->counters().palmRuns, 1u);
}

TEST_F(HandTrackerTest, LooksForASecondHandWhileTrackingOneWithoutCountingTheFirstTwice) {
  landmarks->steady = true;
  palms->palms = {{0.4f, 0.5f, 0.12f, 0.9f}};
  const int interval = static_cast<int>(HandTracker::kPalmSearchInterval);
  for (int frame = 1; frame <= 2 * interval + 1; ++frame) {
    const auto hands = detect();
    ASSERT_TRUE(hands);
    EXPECT_EQ(hands->size(), 1u) << frame;
    EXPECT_EQ(landmarks->runs, frame);  // the palm found on the tracked hand is the same hand
  }
  EXPECT_EQ(palms->runs, 3);
}

// The palm detector only serves to find a second hand while one is followed, so it runs on one frame in
// kPalmSearchInterval; a new hand is found on the next such frame, and once two are followed it stops.
TEST_F(HandTrackerTest, WhileOneHandIsFollowedThePalmDetectorRunsOnOneFrameInTheInterval) {
  const int interval = static_cast<int>(HandTracker::kPalmSearchInterval);
  landmarks->steady = true;
  palms->palms = {{0.3f, 0.5f, 0.12f, 0.9f}};
  std::vector<int> palmFrames;
  int frame = 0;
  auto step = [&] {
    ++frame;
    const int before = palms->runs;
    auto hands = detect();
    if (palms->runs != before) palmFrames.push_back(frame);
    return hands;
  };
  for (int i = 0; i <= 2 * interval; ++i) EXPECT_EQ(step()->size(), 1u) << frame;
  EXPECT_EQ(palmFrames, (std::vector<int>{1, 1 + interval, 1 + 2 * interval}));
  EXPECT_EQ(landmarks->runs, frame);  // the followed hand is read on every frame

  // A second hand comes into view just after a search: the next search finds it, and no later frame runs
  // the palm detector while both are followed.
  palms->palms.push_back({0.7f, 0.5f, 0.12f, 0.95f});
  for (int i = 1; i < interval; ++i) EXPECT_EQ(step()->size(), 1u) << frame;
  EXPECT_EQ(step()->size(), 2u);
  EXPECT_EQ(palmFrames.back(), 1 + 3 * interval);
  for (int i = 0; i < 2 * interval; ++i) EXPECT_EQ(step()->size(), 2u) << frame;
  EXPECT_EQ(palmFrames.back(), 1 + 3 * interval);

  // One of the two is lost: the search for it starts again on the very next frame.
  landmarks->nextPresences = {0.95f, 0.2f};
  EXPECT_EQ(step()->size(), 1u);
  EXPECT_EQ(tracker->trackedHands(), 1u);
  const int lost = frame;
  step();
  EXPECT_EQ(palmFrames.back(), lost + 1);

  // With no hand followed the palm detector runs on every frame.
  palms->palms.clear();
  landmarks->presence = 0.2f;
  step();
  const int runs = palms->runs;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(step()->empty());
  EXPECT_EQ(palms->runs, runs + 3);
}

// While the followed hand holds an enabled pose the search for a second one is rarer, and it is back to
// the usual interval as soon as the hand lets go; forgetting the tracking forgets the hold too.
TEST_F(HandTrackerTest, WhileTheFollowedHandHoldsAPoseTheSecondHandIsLookedForLessOften) {
  landmarks->steady = true;
  palms->palms = {{0.3f, 0.5f, 0.12f, 0.9f}};
  std::vector<int> palmFrames;
  int frame = 0;
  auto step = [&] {
    ++frame;
    const int before = palms->runs;
    detect();
    if (palms->runs != before) palmFrames.push_back(frame);
  };
  step();  // found by the palm detector
  tracker->setHolding(true);
  const int holding = static_cast<int>(HandTracker::kHoldingPalmSearchInterval);
  for (int i = 0; i < 2 * holding; ++i) step();
  EXPECT_EQ(palmFrames, (std::vector<int>{1, 1 + holding, 1 + 2 * holding}));

  tracker->setHolding(false);
  const int usual = static_cast<int>(HandTracker::kPalmSearchInterval);
  for (int i = 0; i < usual; ++i) step();
  EXPECT_EQ(palmFrames.back(), 1 + 2 * holding + usual);

  tracker->setHolding(true);
  tracker->resetTracking();
  step();  // nothing followed: a full search, and the hold is forgotten with the hand
  for (int i = 0; i < usual; ++i) step();
  EXPECT_EQ(palmFrames.back(), frame);
}

TEST_F(HandTrackerTest, NeverReportsMoreThanTwoHands) {
  palms->palms = {{0.15f, 0.5f, 0.12f, 0.9f}};
  detect();
  ASSERT_EQ(tracker->trackedHands(), 1u);
  // The tracked hand stays where it was while two new palms show up elsewhere, seen at the next search.
  palms->palms = {{0.5f, 0.5f, 0.12f, 0.95f}, {0.85f, 0.5f, 0.12f, 0.9f}};
  std::optional<std::vector<recognition::HandObservation>> hands;
  for (std::size_t frame = 0; frame < HandTracker::kPalmSearchInterval; ++frame) hands = detect();
  ASSERT_EQ(palms->runs, 2);
  ASSERT_TRUE(hands);
  EXPECT_EQ(hands->size(), 2u);
  EXPECT_EQ(tracker->trackedHands(), 2u);
}

TEST(HandTracker, FollowingOneHandSkipsThePalmDetectorOnceItIsTracked) {
  auto palm = std::make_unique<ScriptedPalms>();
  auto landmark = std::make_unique<ScriptedLandmarks>();
  ScriptedPalms* palms = palm.get();
  palms->palms = {{0.3f, 0.5f, 0.12f, 0.8f}, {0.7f, 0.5f, 0.12f, 0.95f}};
  std::string error;
  auto tracker = HandTracker::create(std::move(palm), std::move(landmark), &error, 1);
  ASSERT_TRUE(tracker) << error;
  std::vector<std::uint8_t> pixels(64 * 48 * 3);
  const ImageView image{pixels.data(), 64, 48, 64 * 3};
  EXPECT_EQ(tracker->detect(image)->size(), 1u);
  EXPECT_EQ(tracker->detect(image)->size(), 1u);
  EXPECT_EQ(palms->runs, 1);
  EXPECT_FALSE(HandTracker::create(std::make_unique<ScriptedPalms>(), std::make_unique<ScriptedLandmarks>(),
                                   &error, 3));
}

TEST_F(HandTrackerTest, ReportsAnUprightHandInFrameCoordinatesWithYUpAndThePersonsSide) {
  palms->palms = {{0.5f, 0.5f, 0.2f, 0.9f}};
  landmarks->handedness = 0.9f;  // "left" in a mirrored image
  const auto hands = detect(480, 480);
  ASSERT_TRUE(hands && hands->size() == 1);
  const auto& hand = hands->front();
  EXPECT_EQ(hand.chirality, Side::right);
  const auto wrist = hand.joint(Joint::wrist);
  const auto tip = hand.joint(Joint::middleTip);
  ASSERT_TRUE(wrist && tip);
  EXPECT_GT(tip->y, wrist->y);  // fingers up means larger y
  EXPECT_NEAR(wrist->x, 0.5, 0.01);
  // The palm box is 0.2 high; the scripted wrist sits about 0.4 palm below the box centre.
  EXPECT_NEAR(wrist->y, 0.5 - 0.08, 0.03);
  EXPECT_FLOAT_EQ(wrist->confidence, 0.95f);

  landmarks->handedness = 0.2f;
  tracker->resetTracking();
  EXPECT_EQ(detect(480, 480)->front().chirality, Side::left);
}

TEST_F(HandTrackerTest, DropsHandsAtOrBelowThePresenceThresholdAndStopsTrackingThem) {
  palms->palms = {{0.3f, 0.5f, 0.12f, 0.8f}, {0.7f, 0.5f, 0.12f, 0.95f}};
  landmarks->presence = 0.5f;
  auto hands = detect();
  ASSERT_TRUE(hands);
  EXPECT_TRUE(hands->empty());
  EXPECT_EQ(tracker->trackedHands(), 0u);
  landmarks->presence = 0.51f;
  hands = detect();
  EXPECT_EQ(hands->size(), 2u);
  EXPECT_EQ(palms->runs, 2);
}

TEST_F(HandTrackerTest, FramesWithoutPalmsGiveNoHandsAndSkipTheLandmarkModel) {
  const auto hands = detect();
  ASSERT_TRUE(hands);
  EXPECT_TRUE(hands->empty());
  EXPECT_EQ(landmarks->runs, 0);
}

TEST_F(HandTrackerTest, ForgetsTrackedHandsOnResetAndWhenTheFrameSizeChanges) {
  palms->palms = {{0.3f, 0.5f, 0.12f, 0.8f}, {0.7f, 0.5f, 0.12f, 0.95f}};
  detect();
  EXPECT_EQ(tracker->trackedHands(), 2u);
  tracker->resetTracking();
  EXPECT_EQ(tracker->trackedHands(), 0u);
  detect();
  EXPECT_EQ(palms->runs, 2);
  detect(320, 240);
  EXPECT_EQ(palms->runs, 3);
  detect(320, 240);
  EXPECT_EQ(palms->runs, 3);
}

TEST_F(HandTrackerTest, FramesItCannotTakeAreFailuresNotExceptions) {
  std::vector<std::uint8_t> data(30 * 3 * 20);
  for (const ImageView& bad : {ImageView{nullptr, 30, 20, 90}, ImageView{data.data(), 0, 20, 90},
                               ImageView{data.data(), 30, -1, 90}, ImageView{data.data(), 30, 20, 89}}) {
    EXPECT_FALSE(tracker->detect(bad));
  }
  EXPECT_EQ(palms->runs, 0);
  // A row stride wider than the pixels is fine.
  EXPECT_TRUE(tracker->detect(ImageView{data.data(), 20, 20, 90}));
}

TEST_F(HandTrackerTest, AModelThatFailsFailsTheFrameAndDropsTracking) {
  palms->palms = {{0.3f, 0.5f, 0.12f, 0.8f}, {0.7f, 0.5f, 0.12f, 0.95f}};
  detect();
  landmarks->fail = true;
  EXPECT_FALSE(detect());
  EXPECT_EQ(tracker->trackedHands(), 0u);
  landmarks->fail = false;
  palms->fail = true;
  EXPECT_FALSE(detect());
  palms->fail = false;
  EXPECT_EQ(detect()->size(), 2u);
}

TEST_F(HandTrackerTest, WildLandmarkOutputsNeitherCrashNorReportHandsInside) {
  palms->palms = {{0.5f, 0.5f, 0.2f, 0.9f}};
  landmarks->scale = std::nanf("");
  auto hands = detect();
  ASSERT_TRUE(hands);
  EXPECT_TRUE(hands->empty());
  EXPECT_EQ(tracker->trackedHands(), 0u);
  // Far outside the frame: reported with no joint recognised, and the huge region it leads to next frame
  // is still sampled safely.
  landmarks->scale = 1e30f;
  hands = detect();
  ASSERT_TRUE(hands && hands->size() == 1);
  for (const auto& joint : *hands->front().joints) EXPECT_EQ(joint->confidence, 0.0f);
  landmarks->scale = -1e30f;
  for (int frame = 0; frame < 2; ++frame) EXPECT_TRUE(detect());
}

// Models with other shapes than the ones the tracker was built for.
class ShapedNetwork final : public inference::Model {
 public:
  ShapedNetwork(std::vector<int> in, std::vector<std::vector<int>> out)
      : in_(std::move(in)), out_(std::move(out)) {}
  const std::vector<int>& inputShape() const override { return in_; }
  std::size_t outputCount() const override { return out_.size(); }
  const std::vector<int>& outputShape(std::size_t i) const override { return out_.at(i); }
  std::span<float> input() override { return {}; }
  bool run() override { return true; }
  std::span<const float> output(std::size_t) const override { return {}; }

 private:
  std::vector<int> in_;
  std::vector<std::vector<int>> out_;
};

TEST(HandTracker, RefusesNetworksOfTheWrongShape) {
  using Shapes = std::vector<std::vector<int>>;
  const std::vector<int> palmIn{1, 192, 192, 3}, lmIn{1, 224, 224, 3};
  const Shapes palmOut{{1, 2016, 18}, {1, 2016, 1}}, lmOut{{1, 63}, {1, 1}, {1, 1}, {1, 63}};
  struct Case {
    std::vector<int> palmIn;
    Shapes palmOut;
    std::vector<int> lmIn;
    Shapes lmOut;
    bool ok;
  };
  const std::vector<Case> cases{
      {palmIn, palmOut, lmIn, lmOut, true},
      {palmIn, {{1, 2016, 1}, {1, 2016, 18}}, lmIn, lmOut, true},  // outputs found by size
      {{1, 128, 128, 3}, palmOut, lmIn, lmOut, false},
      {palmIn, {{1, 896, 18}, {1, 896, 1}}, lmIn, lmOut, false},
      {palmIn, palmOut, palmIn, lmOut, false},
      {palmIn, palmOut, lmIn, {{1, 63}, {1, 1}, {1, 1}}, false},
      {palmIn, palmOut, lmIn, {{1, 63}, {1, 2}, {1, 1}, {1, 63}}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::string error;
    auto tracker = HandTracker::create(std::make_unique<ShapedNetwork>(c.palmIn, c.palmOut),
                                       std::make_unique<ShapedNetwork>(c.lmIn, c.lmOut), &error);
    EXPECT_EQ(tracker != nullptr, c.ok) << i;
    EXPECT_EQ(error.empty(), c.ok) << i << ": " << error;
  }
}

}  // namespace
}  // namespace gestly::handpose
