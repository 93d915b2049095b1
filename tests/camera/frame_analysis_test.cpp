// The per-frame path of the real watcher: pacing, sights, the hold gesture and the announcements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "watcher_fixture.h"

namespace gestly::camera::testing {
namespace {

using recognition::Chirality;
using recognition::Pose;
using recognition::Side;

constexpr double frame30 = 1.0 / 30.0;

using FrameAnalysisTest = WatcherFixture;

TEST_F(FrameAnalysisTest, WithoutHandsThirtyFramesASecondAreAnalysedAboutEveryQuarterSecond) {
  watch();
  std::vector<double> analysed;
  for (int i = 0; i < 90; ++i) {
    const double t = 100.0 + i * frame30;
    if (frameAt(t)) analysed.push_back(t);
  }
  ASSERT_GE(analysed.size(), 10U);
  EXPECT_EQ(analysed.front(), 100.0);
  for (std::size_t i = 1; i < analysed.size(); ++i) {
    const double gap = analysed[i] - analysed[i - 1];
    EXPECT_GE(gap, 0.25 - 1e-9);
    EXPECT_LT(gap, 0.25 + frame30 + 1e-9);
  }
}

TEST_F(FrameAnalysisTest, AHandSwitchesToFastPacingUntilTwoSecondsAfterTheLastHand) {
  watch();
  ASSERT_TRUE(frameAt(100.0));
  showAlways(std::vector{hand(std::nullopt)});
  ASSERT_TRUE(frameAt(100.25));  // the hand is found here
  showAlways(std::vector<recognition::HandObservation>{});
  std::vector<double> analysed;
  for (int i = 1; i < 150; ++i) {
    const double t = 100.25 + i * frame30;
    if (frameAt(t)) analysed.push_back(t);
  }
  // Fast: every third frame (0.1 s) while the hand is less than 2 s old, then slow again.
  for (std::size_t i = 1; i < analysed.size(); ++i) {
    const double gap = analysed[i] - analysed[i - 1];
    if (analysed[i] - 100.25 < 2.0) {
      EXPECT_NEAR(gap, 0.1, 1e-6) << "at " << analysed[i];
    } else {
      EXPECT_GE(gap, 0.25 - 1e-9) << "at " << analysed[i];
    }
  }
  EXPECT_GT(analysed.back(), 102.5);
}

TEST_F(FrameAnalysisTest, AFrameExactlyOneIntervalLaterIsAnalysed) {
  watch();
  EXPECT_TRUE(frameAt(100.0));
  EXPECT_FALSE(frameAt(100.125));
  EXPECT_TRUE(frameAt(100.25));
  EXPECT_FALSE(frameAt(100.4999));
  EXPECT_TRUE(frameAt(100.5));
}

TEST_F(FrameAnalysisTest, AClockStartingAtZeroDropsTheFirstFramesAsBothPacingTimesStartAtZero) {
  // Both times start at 0, so near 0 the last "hand" is less than 2 s old and the fast spacing applies.
  clock.set(0.0);
  watch();
  EXPECT_FALSE(frameAt(0.0));
  EXPECT_FALSE(frameAt(0.05));
  EXPECT_TRUE(frameAt(0.08));
}

TEST_F(FrameAnalysisTest, AFrameWithoutAPictureIsDroppedWithoutMovingThePacing) {
  watch();
  EXPECT_FALSE(frameAt(100.0, false));
  EXPECT_TRUE(sights.empty());
  EXPECT_TRUE(frameAt(100.01));
}

TEST_F(FrameAnalysisTest, ADetectorFailureReportsNothingFeedsNothingAndWaitsForTheNextInterval) {
  watch(all(), 0.5, true, /*verbose=*/true);
  showAlways(std::vector{hand(Pose::openPalm)});
  ASSERT_TRUE(frameAt(100.0));
  {
    std::lock_guard lock(script->mutex);
    script->script.emplace_back(std::nullopt);
  }
  const auto linesBefore = logMessages().size();
  EXPECT_TRUE(frameAt(100.1));
  EXPECT_EQ(sights.size(), 1U);
  EXPECT_EQ(logMessages().size(), linesBefore);
  EXPECT_FALSE(frameAt(100.15));  // the failed frame counted for pacing
  // The failed frame did not reach the hold gesture: the hold begun at 100.0 still fires on time.
  for (double t = 100.2; t < 100.65; t += 0.1) frameAt(t);
  ASSERT_EQ(triggers.size(), 1U);
}

struct SightCase {
  const char* name;
  std::vector<recognition::HandObservation> hands;
  std::set<Pose> poses;
  Sight sight;
  std::optional<std::string> logLine;
  std::optional<std::pair<Pose, Side>> fires;
};

void PrintTo(const SightCase& c, std::ostream* out) {
  *out << c.name;
}

class SightTest : public WatcherFixture, public ::testing::WithParamInterface<SightCase> {};

TEST_P(SightTest, ReportsTheFirstPosedHandAndFeedsTheFirstEnabledOne) {
  const auto& c = GetParam();
  watch(c.poses, 0.5, true, /*verbose=*/true);
  showAlways(c.hands);
  for (int i = 0; i <= 7; ++i) ASSERT_TRUE(frameAt(100.0 + i * 0.25));
  ASSERT_EQ(sights.size(), 8U);
  EXPECT_EQ(sights.front(), c.sight);
  if (c.logLine) {
    EXPECT_EQ(logCount(*c.logLine), 8);
  } else {
    for (const auto& line : logMessages()) EXPECT_NE(line.rfind("hands=", 0), 0U) << line;
  }
  if (c.fires) {
    ASSERT_EQ(triggers.size(), 1U);
    EXPECT_EQ(triggers.front(), *c.fires);
  } else {
    EXPECT_TRUE(triggers.empty());
  }
}

const std::set<Pose> everyPose{recognition::allPoses.begin(), recognition::allPoses.end()};

INSTANTIATE_TEST_SUITE_P(
    Cases, SightTest,
    ::testing::Values(
        SightCase{"HornsThenPeaceWithOnlyPeaceEnabled",
                  {hand(Pose::horns, Chirality::left, 0.3), hand(Pose::peace, Chirality::right, 0.7)},
                  {Pose::peace},
                  {2, Pose::horns, Side::left},
                  "hands=2 pose=horns",
                  std::pair{Pose::peace, Side::right}},
        SightCase{"NoPoseThenThumbsUp",
                  {hand(std::nullopt, Chirality::left, 0.3), hand(Pose::thumbsUp, Chirality::right, 0.7)},
                  everyPose,
                  {2, Pose::thumbsUp, Side::right},
                  "hands=2 pose=thumbsUp",
                  std::pair{Pose::thumbsUp, Side::right}},
        SightCase{"HandTooSmallToRead",
                  {tinyHand()},
                  everyPose,
                  {1, std::nullopt, Side::unknown},
                  "hands=1 pose=none",
                  std::nullopt},
        SightCase{"HandWithoutPoseGivesItsSide",
                  {hand(std::nullopt, Chirality::left)},
                  everyPose,
                  {1, std::nullopt, Side::left},
                  "hands=1 pose=none",
                  std::nullopt},
        SightCase{"NoHands", {}, everyPose, {0, std::nullopt, Side::unknown}, std::nullopt, std::nullopt},
        SightCase{"UnknownSideFiresWithoutSide",
                  {hand(Pose::openPalm, Chirality::unknown)},
                  everyPose,
                  {1, Pose::openPalm, Side::unknown},
                  "hands=1 pose=openPalm",
                  std::pair{Pose::openPalm, Side::unknown}},
        SightCase{"NothingEnabledNothingFires",
                  {hand(Pose::openPalm, Chirality::left)},
                  {},
                  {1, Pose::openPalm, Side::left},
                  "hands=1 pose=openPalm",
                  std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(FrameAnalysisTest, VerboseOffNeverLogsFrames) {
  watch(all(), 0.5, true, /*verbose=*/false);
  showAlways(std::vector{hand(Pose::peace)});
  for (int i = 0; i < 5; ++i) frameAt(100.0 + i * 0.1);
  for (const auto& line : logMessages()) EXPECT_NE(line.rfind("hands=", 0), 0U) << line;
}

TEST_F(FrameAnalysisTest, SightsAreReportedOnlyWhenAskedFor) {
  watch(all(), 0.5, /*reportSight=*/false);
  showAlways(std::vector{hand(Pose::peace)});
  for (int i = 0; i < 8; ++i) frameAt(100.0 + i * 0.1);
  EXPECT_TRUE(sights.empty());
  EXPECT_EQ(triggers.size(), 1U);
}

TEST_F(FrameAnalysisTest, HoldFiresOnceOnTheFirstFrameAtOrAfterTheHoldTimeAndSightComesFirst) {
  watch();
  showAlways(std::vector{hand(Pose::thumbsUp, Chirality::left)});
  std::vector<double> analysed;
  for (int i = 0; i < 60; ++i) {
    const double t = 100.0 + i * frame30;
    const auto before = triggers.size();
    if (frameAt(t)) analysed.push_back(t);
    if (triggers.size() > before) {
      EXPECT_GE(t - 100.0, 0.5 - 1e-9);
      EXPECT_LT(t - 100.0, 0.5 + 0.1 + 1e-9);
    }
  }
  ASSERT_EQ(triggers.size(), 1U);
  EXPECT_EQ(triggers.front(), std::pair(Pose::thumbsUp, Side::left));
  const auto fired = std::ranges::find(order, "trigger");
  ASSERT_NE(fired, order.begin());
  EXPECT_EQ(*(fired - 1), "sight");
}

TEST_F(FrameAnalysisTest, CallbacksAreReadWhenTheMainQueueRunsThem) {
  watch();
  showAlways(std::vector{hand(Pose::peace)});
  clock.set(100.0);
  capture.deliver(image.view());
  watcher->queue().drain();  // the sight is posted, not yet delivered
  std::vector<Sight> late;
  watcher->onSight = [&](const Sight& s) { late.push_back(s); };
  mainQueue.runPending();
  EXPECT_TRUE(sights.empty());
  EXPECT_EQ(late.size(), 1U);

  watcher->onSight = nullptr;
  frameAt(100.1);  // an unset callback makes the block do nothing
  EXPECT_EQ(late.size(), 1U);
}

TEST_F(FrameAnalysisTest, BlocksPostedBeforeTheWatcherWentAwayDoNothing) {
  watch();
  showAlways(std::vector{hand(Pose::peace)});
  clock.set(100.0);
  capture.deliver(image.view());
  watcher->queue().drain();
  watcher.reset();
  EXPECT_NO_FATAL_FAILURE(mainQueue.runPending());
  EXPECT_TRUE(sights.empty());
}

}  // namespace
}  // namespace gestly::camera::testing

namespace gestly::camera::testing {
namespace {

TEST_F(FrameAnalysisTest, WithoutADetectorFramesAreDroppedQuietly) {
  watcher = std::make_unique<CameraWatcher>(mainQueue, clock, nullptr, capture, true);
  watcher->onSight = [this](const Sight& s) { sights.push_back(s); };
  update(true);
  for (int i = 0; i < 5; ++i) frameAt(100.0 + i * 0.25);
  EXPECT_TRUE(sights.empty());
  EXPECT_EQ(logMessages(), std::vector<std::string>{"watching with Desk Camera"});
}

}  // namespace
}  // namespace gestly::camera::testing
