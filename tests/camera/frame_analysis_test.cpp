// The per-frame path of the real watcher: pacing, sights, the hold gesture and the announcements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "camera/still_scene.h"
#include "watcher_fixture.h"

namespace gestly::camera::testing {
namespace {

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
  // Which of `hands` the sight carries: the first that gives a reading.
  std::optional<std::size_t> sightHand = {};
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
  Sight expected = c.sight;
  if (c.sightHand) expected.hand = c.hands[*c.sightHand];
  expected.aspect = 1;  // the test image is square
  EXPECT_EQ(sights.front(), expected);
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
                  {hand(Pose::horns, Side::left, 0.3), hand(Pose::peace, Side::right, 0.7)},
                  {Pose::peace},
                  {2, Pose::horns, Side::left},
                  "hands=2 pose=horns",
                  std::pair{Pose::peace, Side::right},
                  0},
        SightCase{"NoPoseThenThumbsUp",
                  {hand(std::nullopt, Side::left, 0.3), hand(Pose::thumbsUp, Side::right, 0.7)},
                  everyPose,
                  {2, Pose::thumbsUp, Side::right},
                  "hands=2 pose=thumbsUp",
                  std::pair{Pose::thumbsUp, Side::right},
                  0},
        SightCase{"HandTooSmallToRead",
                  {tinyHand()},
                  everyPose,
                  {1, std::nullopt, Side::unknown},
                  "hands=1 pose=none",
                  std::nullopt},
        SightCase{"HandWithoutPoseGivesItsSide",
                  {hand(std::nullopt, Side::left)},
                  everyPose,
                  {1, std::nullopt, Side::left},
                  "hands=1 pose=none",
                  std::nullopt,
                  0},
        SightCase{"UnreadableHandThenPeace",
                  {tinyHand(), hand(Pose::peace, Side::right, 0.7)},
                  everyPose,
                  {2, Pose::peace, Side::right},
                  "hands=2 pose=peace",
                  std::pair{Pose::peace, Side::right},
                  1},
        SightCase{"NoHands", {}, everyPose, {0, std::nullopt, Side::unknown}, std::nullopt, std::nullopt},
        SightCase{"UnknownSideFiresWithoutSide",
                  {hand(Pose::openPalm, Side::unknown)},
                  everyPose,
                  {1, Pose::openPalm, Side::unknown},
                  "hands=1 pose=openPalm",
                  std::pair{Pose::openPalm, Side::unknown},
                  0},
        SightCase{"NothingEnabledNothingFires",
                  {hand(Pose::openPalm, Side::left)},
                  {},
                  {1, Pose::openPalm, Side::left},
                  "hands=1 pose=openPalm",
                  std::nullopt,
                  0}),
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
  showAlways(std::vector{hand(Pose::thumbsUp, Side::left)});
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

// What the fast pacing alone takes at 30 frames a second from 100.0: every third frame.
double fastFrame(int i) {
  return 100.0 + 3 * i * frame30;
}

// While a pose is held still only every other frame of the fast pacing is analysed, and the frame on which
// the hold fires: the fire comes on the frame it comes on at the full pace, after at least three readings.
TEST_F(FrameAnalysisTest, AHeldPoseIsReadAtLeastThreeTimesAndFiresOnTheFrameOfTheFullPace) {
  for (const double hold : {0.3, 0.4, 0.5, 1.5}) {
    SCOPED_TRACE("hold " + std::to_string(hold));
    TearDown();
    triggers.clear();
    watch(all(), hold);
    showAlways(std::vector{hand(Pose::peace, Side::left)});
    // The full pace fires on its first frame at or after the hold time, by the hold gesture's own test.
    int fireAt = 0;
    while (!(fastFrame(fireAt) - 100.0 >= hold)) ++fireAt;
    std::vector<double> analysed;
    for (int i = 0; i < 3 * fireAt + 1; ++i) {
      const double t = 100.0 + i * frame30;
      ASSERT_TRUE(triggers.empty()) << "fired before " << t;
      if (frameAt(t)) analysed.push_back(t);
    }
    ASSERT_EQ(triggers.size(), 1U);
    EXPECT_EQ(analysed.back(), fastFrame(fireAt));
    EXPECT_GE(analysed.size(), 3U);
    // The pose is new on the first frame, so the next one of the fast pacing confirms it; from then on
    // frames are at least the steady spacing apart, except the one that fires.
    ASSERT_GE(analysed.size(), 2U);
    EXPECT_EQ(analysed[1], fastFrame(1));
    for (std::size_t i = 2; i + 1 < analysed.size(); ++i) {
      EXPECT_GE(analysed[i] - analysed[i - 1], FrameAnalysis::steadyInterval) << "at " << analysed[i];
    }
    // Every analysed frame is one the full pace analyses too.
    for (const double t : analysed) {
      const double beat = (t - 100.0) / (3 * frame30);
      EXPECT_NEAR(beat, std::round(beat), 1e-6) << "at " << t;
    }
  }
}

// The steady pace lasts only while the followed hand shows the pose it holds: the frame that shows another
// pose, or none, is followed by frames at the full pace; after a fire it lasts until the hand is lowered.
TEST_F(FrameAnalysisTest, AChangedPoseIsFollowedAtTheFullPaceAndAfterAFireUntilTheHandIsLowered) {
  watch(all(), 1.0);
  showAlways(std::vector{hand(Pose::peace)});
  std::vector<double> analysed;
  std::vector<std::optional<Pose>> seen;
  auto run = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      const double t = 100.0 + i * frame30;
      const std::size_t before = sights.size();
      if (frameAt(t)) {
        analysed.push_back(t);
        seen.push_back(sights.size() > before ? sights.back().pose : std::nullopt);
      }
    }
  };
  auto gapsAfter = [&](std::size_t from) {
    std::vector<int> frames;
    for (std::size_t i = from + 1; i < analysed.size(); ++i) {
      frames.push_back(static_cast<int>(std::lround((analysed[i] - analysed[i - 1]) / frame30)));
    }
    return frames;
  };
  run(0, 20);  // peace from 100.0: confirmed at 100.1, then every 0.2 s
  EXPECT_EQ(gapsAfter(0), (std::vector<int>{3, 6, 6}));

  showAlways(std::vector{hand(Pose::thumbsUp)});
  std::size_t changed = analysed.size();
  run(20, 40);
  ASSERT_GT(analysed.size(), changed);
  EXPECT_EQ(seen[changed], Pose::thumbsUp) << "the first frame analysed after the change shows it";
  EXPECT_EQ(analysed[changed], 100.0 + 21 * frame30);
  EXPECT_EQ(gapsAfter(changed), (std::vector<int>{3, 6, 6}));

  // Held for 1 s from the frame that saw it, it fires on that beat; the raised hand is then looked at on
  // every other beat, whatever it shows, and a lowered hand at the full pace again.
  run(40, 60);
  ASSERT_EQ(triggers.size(), 1U);
  EXPECT_EQ(triggers.front().first, Pose::thumbsUp);
  showAlways(std::vector{hand(Pose::horns)});
  std::size_t afterFire = analysed.size();
  run(60, 75);
  EXPECT_EQ(gapsAfter(afterFire - 1), (std::vector<int>{6, 6}));
  showAlways(std::vector<recognition::HandObservation>{});
  const std::size_t lowered = analysed.size();
  run(75, 100);
  EXPECT_EQ(seen[lowered], std::nullopt);
  EXPECT_EQ(gapsAfter(lowered), (std::vector<int>(gapsAfter(lowered).size(), 3)));
  EXPECT_GE(gapsAfter(lowered).size(), 6U);
  EXPECT_EQ(triggers.size(), 1U);
}

TEST_F(FrameAnalysisTest, AHeldPoseThatIsSwitchedOffIsToldOncePerHold) {
  watch({Pose::peace}, 0.5);
  std::vector<Pose> held;
  const dispatch::Subscription heard4 =
      watcher->onHeldSwitchedOff.connect([&](Pose pose) { held.push_back(pose); });
  showAlways(std::vector{hand(Pose::thumbsUp)});
  for (int i = 0; i < 8; ++i) frameAt(100.0 + i * 0.1);  // 0.7 s held
  EXPECT_EQ(held, std::vector<Pose>{Pose::thumbsUp});
  EXPECT_TRUE(triggers.empty());

  // A hold shorter than the hold time is not told; lowering the hand and raising it again is a new hold.
  showAlways(std::vector<recognition::HandObservation>{});
  frameAt(101.0);
  showAlways(std::vector{hand(Pose::thumbsUp)});
  for (int i = 0; i < 3; ++i) frameAt(101.1 + i * 0.1);  // 0.2 s
  EXPECT_EQ(held.size(), 1U);
  for (int i = 3; i < 8; ++i) frameAt(101.1 + i * 0.1);
  EXPECT_EQ(held, (std::vector<Pose>{Pose::thumbsUp, Pose::thumbsUp}));

  // A switched-on pose fires and is never told as switched off.
  showAlways(std::vector{hand(Pose::peace)});
  for (int i = 0; i < 8; ++i) frameAt(103.0 + i * 0.1);
  EXPECT_EQ(held.size(), 2U);
  EXPECT_EQ(triggers.size(), 1U);
}

TEST_F(FrameAnalysisTest, CallbacksAreReadWhenTheMainQueueRunsThem) {
  watch();
  showAlways(std::vector{hand(Pose::peace)});
  clock.set(100.0);
  capture.deliver(image.view());
  watcher->queue().drain();  // the sight is posted, not yet delivered
  std::vector<Sight> late;
  dispatch::Subscription heard5 = watcher->onSight.connect([&](const Sight& s) { late.push_back(s); });
  mainQueue.runPending();
  EXPECT_EQ(sights.size(), 1U);
  EXPECT_EQ(late.size(), 1U);  // connected after the post, before the run

  heard5.reset();
  frameAt(100.1);  // a slot disconnected by then hears nothing
  EXPECT_EQ(late.size(), 1U);
  EXPECT_EQ(sights.size(), 2U);
}

// The still-scene gate in front of the detector, on a 320x240 picture of a room: a few shapes on a
// gradient, with camera noise and flicker drawn fresh for every frame.
class StillSceneTest : public WatcherFixture {
 protected:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;

  // `light` scales the whole room; `lit` is how far its left half is lit compared with the right;
  // `blob` draws a skin-coloured patch of that many pixels square at the left edge, like a hand coming in.
  recognition::ImageView render(double light = 1.0, double lit = 1.0, int blob = 0) {
    if (noise.empty()) {
      std::normal_distribution<double> draw(0.0, 4.0);
      noise.resize(pixels.size() * 2);
      for (double& n : noise) n = draw(random);
    }
    // A fresh stretch of the noise for every frame.
    const std::size_t start = std::uniform_int_distribution<std::size_t>(0, pixels.size())(random);
    std::uniform_real_distribution<double> flicker(0.95, 1.05);
    const double gain = light * flicker(random);
    const double skin[3] = {200.0, 150.0, 120.0};
    const double* n = noise.data() + start;
    std::uint8_t* out = pixels.data();
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        double base = 60.0 + x * 0.3 + y * 0.15;
        if (x > 180 && x < 260 && y > 40 && y < 160) base = 200.0;  // a window
        if (y > 190) base = 40.0;                                   // a desk
        const bool hand = x < blob && y >= 100 && y < 100 + blob;
        const double side = x < kWidth / 2 ? lit : 1.0;
        for (int c = 0; c < 3; ++c) {
          const double value = (hand ? skin[c] : base * side) * gain + *n++;
          *out++ = static_cast<std::uint8_t>(value < 0.0 ? 0.0 : value > 255.0 ? 255.0 : value);
        }
      }
    }
    return {pixels.data(), kWidth, kHeight, kWidth * 3};
  }

  // The times of the frames, `fps` a second from `start` for `seconds`, on which the detector ran.
  template <typename Picture>
  std::vector<double> detectorRuns(double start, double seconds, Picture picture, int fps = 30) {
    std::vector<double> runs;
    for (int i = 0; i < static_cast<int>(seconds * fps); ++i) {
      const double t = start + i / static_cast<double>(fps);
      if (frameShowing(t, picture(t))) runs.push_back(t);
    }
    return runs;
  }

  std::mt19937 random{7};
  std::vector<double> noise;
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kWidth * kHeight * 3);
};

TEST_F(StillSceneTest, AStillNoisySceneRunsTheDetectorOncePerRefreshIntervalAndStillReportsEverySight) {
  watch();
  const double seconds = 30.0;
  const auto runs = detectorRuns(100.0, seconds, [&](double) { return render(); });
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.front(), 100.0);
  for (std::size_t i = 1; i < runs.size(); ++i) {
    const double gap = runs[i] - runs[i - 1];
    EXPECT_GE(gap, StillScene::kRefreshInterval - 1e-9) << "at " << runs[i];
    EXPECT_LT(gap, StillScene::kRefreshInterval + FrameAnalysis::idleInterval + frame30 + 1e-9)
        << "at " << runs[i];
  }
  // Pacing and sights as without the gate: a "no hand" sight for every analysed frame.
  EXPECT_GE(sights.size(), static_cast<std::size_t>(seconds / (FrameAnalysis::idleInterval + frame30)));
  EXPECT_LE(sights.size(), static_cast<std::size_t>(seconds / FrameAnalysis::idleInterval) + 1);
  Sight noHand;
  noHand.aspect = static_cast<double>(kWidth) / kHeight;
  for (const Sight& sight : sights) EXPECT_EQ(sight, noHand);
}

TEST_F(StillSceneTest, AHandComingInIsSeenOnTheFirstAnalysedFrameThatShowsIt) {
  // From a patch a tenth of the picture high to one a fifth, at each moment between two refreshes.
  for (const int blob : {24, 32, 48}) {
    for (const double enters : {101.0, 102.1, 103.6}) {
      SCOPED_TRACE("patch " + std::to_string(blob) + " entering at " + std::to_string(enters));
      TearDown();
      sights.clear();
      watch();
      showAlways(std::vector<recognition::HandObservation>{});
      std::optional<double> seen;
      for (int i = 0; i < 5 * 30; ++i) {
        const double t = 100.0 + i * frame30;
        const bool showing = t >= enters;
        const std::size_t before = sights.size();
        const bool detected = frameShowing(t, render(1.0, 1.0, showing ? blob : 0));
        if (showing && sights.size() > before) {
          EXPECT_TRUE(detected) << "the first analysed frame with the patch, at " << t;
          seen = t;
          break;
        }
      }
      EXPECT_TRUE(seen.has_value());
    }
  }
}

TEST_F(StillSceneTest, WhileAHandIsFollowedEveryAnalysedFrameReachesTheDetector) {
  watch();
  showAlways(std::vector{hand(std::nullopt)});
  const auto runs = detectorRuns(100.0, 3.0, [&](double) { return render(); });
  EXPECT_EQ(runs.size(), sights.size());
  EXPECT_GE(runs.size(), static_cast<std::size_t>(3.0 / (FrameAnalysis::activeInterval + frame30)));
  // The hand goes. Losing it is no search of the room, so the next frame is searched, and from then on
  // the still room is not asked again.
  showAlways(std::vector<recognition::HandObservation>{});
  const auto after = detectorRuns(103.0, 3.0, [&](double) { return render(); });
  EXPECT_EQ(after.size(), 2U);
}

TEST_F(StillSceneTest, ASlowlyChangingSceneIsCheckedAgainAtLeastEveryRefreshInterval) {
  struct Case {
    const char* name;
    double light;  // at the end, over 2 minutes, from 1
    double lit;    // how lit the left half is at the end
  };
  for (const Case& c : {Case{"dusk", 0.3, 1.0}, Case{"a lamp dimming on one side", 1.0, 0.4},
                        Case{"a bright morning", 1.25, 0.8}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    watch();
    const double minutes = 2 * 60.0;
    const auto runs = detectorRuns(
        100.0, minutes,
        [&](double t) {
          const double f = (t - 100.0) / minutes;
          return render(1.0 + (c.light - 1.0) * f, 1.0 + (c.lit - 1.0) * f);
        },
        5);
    ASSERT_FALSE(runs.empty());
    for (std::size_t i = 1; i < runs.size(); ++i) {
      EXPECT_LT(runs[i] - runs[i - 1], StillScene::kRefreshInterval + FrameAnalysis::idleInterval + 0.2)
          << "at " << runs[i];
    }
    EXPECT_GT(runs.back(), 100.0 + minutes - StillScene::kRefreshInterval - FrameAnalysis::idleInterval);
  }
}

TEST_F(StillSceneTest, AfterADetectorFailureTheStillRoomGoesToTheDetectorUntilItAnswers) {
  watch();
  ASSERT_TRUE(frameShowing(100.0, render()));
  EXPECT_FALSE(frameShowing(100.25, render()));
  {
    std::lock_guard lock(script->mutex);
    script->script.emplace_back(std::nullopt);
  }
  // The gate keeps no failure: after it the still room goes to the detector until it answers.
  const double refresh = 100.0 + StillScene::kRefreshInterval;
  ASSERT_TRUE(frameShowing(refresh, render()));  // refresh, and the detector fails
  EXPECT_TRUE(frameShowing(refresh + 0.25, render()));
  EXPECT_FALSE(frameShowing(refresh + 0.5, render()));
}

TEST_F(StillSceneTest, AnotherCameraIsSearchedOnItsFirstAnalysedFrameEvenIfItLooksTheSame) {
  capture.devices.push_back({"cam-2", "Door Camera", true});
  makeWatcher();
  update(true, "cam-1");
  ASSERT_TRUE(frameShowing(100.0, render()));
  ASSERT_FALSE(frameShowing(100.25, render()));
  update(true, "cam-2");
  ASSERT_EQ(capture.attached, "cam-2");
  EXPECT_TRUE(frameShowing(100.5, render()));
  EXPECT_FALSE(frameShowing(100.75, render()));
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
  const dispatch::Subscription heard6 =
      watcher->onSight.connect([this](const Sight& s) { sights.push_back(s); });
  update(true);
  for (int i = 0; i < 5; ++i) frameAt(100.0 + i * 0.25);
  EXPECT_TRUE(sights.empty());
  EXPECT_EQ(logMessages(), std::vector<std::string>{"watching with Desk Camera"});
}

}  // namespace
}  // namespace gestly::camera::testing
