#include "ui/own_gesture_recording.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "recorded_hands.h"

namespace gestly::ui {
namespace {

using Stage = OwnGestureRecording::Stage;
using Failure = OwnGestureRecording::Failure;
using testing::FakeCamera;
using testing::fist;
using testing::handOf;
using testing::pointing;
using testing::thumbsUp;

// What the recording said at each change: the time, the stage, the take and the countdown.
using Step = std::tuple<double, Stage, int, int>;

struct Recorder {
  dispatch::ManualClock clock{100};
  dispatch::ManualQueue queue{clock};
  std::unique_ptr<OwnGestureRecording> recording;
  std::vector<Step> steps;
  dispatch::Subscription subscription;
  FakeCamera camera{clock, queue, [this](const HandFrame& frame) { recording->feed(frame); }};

  explicit Recorder(std::vector<KnownGesture> others = {}) {
    recording = std::make_unique<OwnGestureRecording>(queue, clock, std::move(others));
    subscription = recording->observe([this] {
      const Step step{clock.now() - 100, recording->stage(), recording->take(), recording->secondsLeft()};
      // Frames tell too; only what the person is told to do counts here.
      if (steps.empty() || std::get<1>(steps.back()) != std::get<1>(step) ||
          std::get<2>(steps.back()) != std::get<2>(step) || std::get<3>(steps.back()) != std::get<3>(step)) {
        steps.push_back(step);
      }
    });
    recording->start();
  }

  // The countdown and the three takes, the hand held all through (about 8 s).
  void holdThrough(const testing::HandPoints& points) { camera.hold(8.2, points); }
};

TEST(OwnGestureRecording, CountsDownThenTakesThreeTakesWithPausesAndMakesTheGesture) {
  Recorder r;
  r.camera.aspect = 16.0 / 9.0;
  r.camera.empty(1.0);
  EXPECT_EQ(r.recording->stage(), Stage::waitingForHand) << "nothing starts without a hand";
  r.holdThrough(pointing());

  // The hand came at 1.0 s; every step is a whole number of seconds after it.
  const std::vector<Step> expected{
      {0.0, Stage::waitingForHand, 0, 0}, {1.0, Stage::countdown, 0, 3}, {2.0, Stage::countdown, 0, 2},
      {3.0, Stage::countdown, 0, 1},      {4.0, Stage::take, 1, 1},      {5.0, Stage::pause, 1, 1},
      {6.0, Stage::take, 2, 1},           {7.0, Stage::pause, 2, 1},     {8.0, Stage::take, 3, 1},
      {9.0, Stage::done, 3, 1},
  };
  ASSERT_EQ(r.steps.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(std::get<0>(r.steps[i]), std::get<0>(expected[i]), 0.09) << i;
    EXPECT_EQ(std::get<1>(r.steps[i]), std::get<1>(expected[i])) << i;
    EXPECT_EQ(std::get<2>(r.steps[i]), std::get<2>(expected[i])) << i;
  }
  EXPECT_EQ(std::get<3>(r.steps[2]), 2);
  ASSERT_EQ(r.recording->takes().size(), 3U);
  for (const auto& take : r.recording->takes()) EXPECT_GE(take.size(), OwnGestureRecording::kTakeFrames);
  ASSERT_TRUE(r.recording->gesture());
  EXPECT_FALSE(r.recording->gesture()->templates.empty());
  EXPECT_TRUE(r.recording->collisions().empty());
  EXPECT_EQ(recordingProblemText(*r.recording), "");
  EXPECT_EQ(r.queue.pendingCount(), 0U) << "done waits for nothing";

  // What it recorded is the hand it was shown: the gesture matches a pointing hand and not a fist.
  const recognition::OwnGestureMatcher matcher({*r.recording->gesture()});
  EXPECT_TRUE(matcher.match(handOf(pointing(), 2), 1));
  EXPECT_FALSE(matcher.match(handOf(fist(), 2), 1));
}

TEST(OwnGestureRecording, ATakeFailsAtOnceWhenTheHandIsGone) {
  struct Case {
    const char* what;
    double handFor;  // seconds of the second take with the hand, then none
    Failure failure;
  };
  for (const auto& c : {Case{"the hand leaves mid-take", 0.5, Failure::handLeft},
                        Case{"no hand all take", 0.0, Failure::noHand}}) {
    Recorder r;
    r.camera.hold(5.01, pointing());  // countdown 3 s, take 1, pause 1 s: the second take began at 5 s
    ASSERT_EQ(r.recording->stage(), Stage::take) << c.what;
    ASSERT_EQ(r.recording->take(), 2) << c.what;
    const double takeBegan = std::get<0>(r.steps.back());
    if (c.handFor > 0) r.camera.hold(c.handFor, pointing());
    r.camera.empty(1.5);
    EXPECT_EQ(r.recording->stage(), Stage::failed) << c.what;
    EXPECT_EQ(r.recording->take(), 2) << c.what;
    EXPECT_EQ(r.recording->failure(), c.failure) << c.what;
    // Said as soon as the hand has been gone for longer than a detector's slip, not at the take's end.
    EXPECT_NEAR(std::get<0>(r.steps.back()) - takeBegan, c.handFor + OwnGestureRecording::kHandGap, 0.17)
        << c.what;
    EXPECT_FALSE(r.recording->gesture()) << c.what;
    EXPECT_NE(recordingProblemText(*r.recording).find("take 2"), std::string::npos) << c.what;
    // A failed recording waits for nothing: no take 3 comes.
    r.camera.hold(3, pointing());
    EXPECT_EQ(r.recording->stage(), Stage::failed) << c.what;
  }
}

TEST(OwnGestureRecording, ATakeWithTooFewClearPicturesFails) {
  // Four frames a second, as the camera gives them while it thinks no hand is about; or a hand whose
  // fingertips are out of the picture in all but a few frames.
  Recorder slow;
  FakeCamera camera{slow.clock, slow.queue, [&](const HandFrame& frame) { slow.recording->feed(frame); },
                    0.25};
  camera.hold(5, pointing());
  EXPECT_EQ(slow.recording->stage(), Stage::failed);
  EXPECT_EQ(slow.recording->take(), 1);
  EXPECT_EQ(slow.recording->failure(), Failure::tooFewFrames);

  Recorder cut;
  int frame = 0;
  cut.camera.run(5.1, [&](double t) {
    auto hand = handOf(pointing(), 0);
    if (t > 2.5 && frame++ % 4 != 0) hand.set(recognition::Joint::indexTip, {0.4, 0.9, 0.1F});
    return std::optional(hand);
  });
  EXPECT_EQ(cut.recording->stage(), Stage::failed);
  EXPECT_EQ(cut.recording->failure(), Failure::tooFewFrames);
  EXPECT_NE(recordingProblemText(*cut.recording).find("too few"), std::string::npos);
}

TEST(OwnGestureRecording, AHandMissedForAFrameOrTwoKeepsTheTake) {
  Recorder r;
  r.camera.run(8.2, [](double t) -> std::optional<recognition::HandObservation> {
    // Two frames of every take without a hand, as the detector sometimes gives.
    const double inSecond = t - std::floor(t);
    if (t > 3.5 && inSecond > 0.4 && inSecond < 0.56) return std::nullopt;
    return handOf(pointing(), 0);
  });
  EXPECT_EQ(r.recording->stage(), Stage::done);
}

TEST(OwnGestureRecording, ATakeThatReadsAsABuiltInPoseIsACollision) {
  Recorder r;
  r.camera.hold(6.1, pointing());  // up to the end of the second pause
  ASSERT_EQ(r.recording->take(), 2);
  r.camera.hold(2.1, thumbsUp());
  ASSERT_EQ(r.recording->stage(), Stage::collision);
  ASSERT_FALSE(r.recording->collisions().empty());
  EXPECT_EQ(r.recording->collisions().front().pose, recognition::Pose::thumbsUp);
  EXPECT_NE(recordingProblemText(*r.recording).find("Thumbs Up"), std::string::npos)
      << recordingProblemText(*r.recording);
}

TEST(OwnGestureRecording, AGestureTooCloseToAnotherOwnGestureNamesIt) {
  Recorder first;
  first.holdThrough(pointing());
  ASSERT_EQ(first.recording->stage(), Stage::done);

  Recorder r({{"Fist", {}}, {"Point up", *first.recording->gesture()}});
  r.holdThrough(pointing());
  ASSERT_EQ(r.recording->stage(), Stage::collision);
  ASSERT_EQ(r.recording->collisions().size(), 1U);
  EXPECT_EQ(r.recording->collisions().front().gesture, 1U);
  EXPECT_NE(recordingProblemText(*r.recording).find("“Point up”"), std::string::npos)
      << recordingProblemText(*r.recording);

  // A gesture unlike it records without a word.
  Recorder other({{"Point up", *first.recording->gesture()}});
  other.holdThrough(fist());
  EXPECT_EQ(other.recording->stage(), Stage::done);
}

TEST(OwnGestureRecording, StartingAgainForgetsTheTakesAndTheStepUnderWay) {
  Recorder r;
  r.camera.hold(5.3, pointing());  // into the second take
  ASSERT_EQ(r.recording->stage(), Stage::take);
  r.recording->start();
  EXPECT_EQ(r.recording->stage(), Stage::waitingForHand);
  EXPECT_TRUE(r.recording->takes().empty());
  // The end of the take that was under way must not come.
  r.camera.empty(3);
  EXPECT_EQ(r.recording->stage(), Stage::waitingForHand);

  r.holdThrough(fist());
  EXPECT_EQ(r.recording->stage(), Stage::done);
  EXPECT_EQ(r.recording->takes().size(), 3U);

  // Stopped (the dialog closed) and gone while a step is due: the queue runs nothing of it.
  Recorder gone;
  gone.camera.hold(1.5, pointing());
  gone.recording->stop();
  EXPECT_EQ(gone.recording->stage(), Stage::idle);
  gone.camera.hold(1, pointing());
  EXPECT_EQ(gone.recording->stage(), Stage::idle) << "a hand does not start a stopped recording";
  gone.recording->start();
  gone.camera.hold(1.5, pointing());
  gone.subscription.reset();
  gone.recording.reset();
  EXPECT_NO_FATAL_FAILURE(gone.queue.advance(10));
}

}  // namespace
}  // namespace gestly::ui
