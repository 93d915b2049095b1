// The user's own gestures on the real watcher's frame path: which hand the hold follows, what the sight
// and the log say, the fire through onOwnTrigger, request changes and the pacing of an own gesture's hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "recognition/gesture_key.h"
#include "recognition/hand_reader.h"
#include "recognition/own_gesture.h"
#include "scripted_detector.h"
#include "watcher_fixture.h"

namespace gestly::camera::testing {
namespace {

using recognition::HandObservation;
using recognition::Joint;
using recognition::Pose;
using recognition::Side;

// The frames are half as wide again as high, so that a sight's aspect is not the default.
constexpr int kWidth = 48;
constexpr int kHeight = 32;
constexpr double kAspect = static_cast<double>(kWidth) / kHeight;
constexpr double frame30 = 1.0 / 30.0;

gestly::testing::HandPlacement at(Side side, double x) {
  return {x, 0.3, 0.15, kAspect, side};
}

HandObservation posed(Pose pose, Side side = Side::right, double x = 0.5) {
  return gestly::testing::scriptedHand(pose, at(side, x));
}

// A fist with the thumb across the palm: no pose to the reader.
HandObservation fist(Side side = Side::right, double x = 0.5) {
  return gestly::testing::scriptedHand(std::nullopt, at(side, x));
}

// The same fist with the index finger raised: no pose either, and another shape.
HandObservation pointing(Side side = Side::right, double x = 0.5) {
  const auto place = at(side, x);
  HandObservation hand = gestly::testing::scriptedHand(std::nullopt, place);
  auto put = [&](Joint joint, double dx, double dy) {
    hand.set(joint, {place.x + dx * place.palm / place.aspect, place.y + dy * place.palm, place.confidence});
  };
  put(Joint::indexPIP, -0.36, 1.35);
  put(Joint::indexDIP, -0.4, 1.65);
  put(Joint::indexTip, -0.45, 1.95);
  return hand;
}

// Recorded as the recorder records: a few takes, the hand a little elsewhere in each.
OwnGestureWatch recorded(std::string id, HandObservation (*make)(Side, double)) {
  std::vector<std::vector<HandObservation>> takes;
  for (const double x : {0.4, 0.5, 0.6}) takes.push_back({make(Side::right, x), make(Side::left, x + 0.02)});
  return {std::move(id), recognition::makeOwnGesture(takes, kAspect)};
}

// A gesture whose template is a peace sign's shape, as a stored gesture could hold it: a hand showing it
// still shows the built-in pose.
OwnGestureWatch vee() {
  const auto shape = recognition::OwnShape::of(posed(Pose::peace), kAspect);
  return {"own-vee", recognition::makeOwnGesture(std::vector<std::vector<recognition::OwnShape>>{{*shape}})};
}

class OwnGestureWatchTest : public WatcherFixture {
 protected:
  std::vector<std::uint8_t> wide = std::vector<std::uint8_t>(kWidth * kHeight * 3, 128);

  // A wide frame at t, with a bar a little further on each time; whether the detector ran on it.
  bool wideFrameAt(double t) {
    ++frames_;
    std::fill(wide.begin(), wide.end(), std::uint8_t{128});
    for (std::size_t row = 0; row < kHeight; ++row) {
      for (std::size_t x = 0; x < 3; ++x) {
        const std::size_t column = static_cast<std::size_t>(frames_ % (kWidth - 3)) + x;
        for (std::size_t c = 0; c < 3; ++c) wide[(row * kWidth + column) * 3 + c] = 255;
      }
    }
    return frameShowing(t, recognition::ImageView{wide.data(), kWidth, kHeight, kWidth * 3});
  }

  // What fired, in order: a pose's raw value or "own:" and the id, with the side.
  [[nodiscard]] std::vector<std::pair<std::string, Side>> fires() const {
    std::vector<std::pair<std::string, Side>> all;
    for (const auto& [pose, side] : triggers) all.emplace_back(recognition::rawValue(pose), side);
    for (const auto& [id, side] : ownTriggers) all.emplace_back("own:" + id, side);
    return all;
  }

  [[nodiscard]] std::size_t holdingCalls() {
    std::lock_guard lock(script->mutex);
    return script->holding.size();
  }
};

TEST_F(OwnGestureWatchTest, TheHandsAreNoPoseToTheReaderAndTheirGesturesTellThemApart) {
  for (const auto& hand : {fist(), pointing()}) {
    const auto reading = recognition::HandReader::read(hand, kAspect);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->pose, std::nullopt);
  }
  const recognition::OwnGestureMatcher matcher(
      {recorded("own-fist", fist).gesture, recorded("own-point", pointing).gesture, vee().gesture});
  EXPECT_EQ(matcher.match(fist(Side::left, 0.3), kAspect)->gesture, 0U);
  EXPECT_EQ(matcher.match(pointing(Side::right, 0.7), kAspect)->gesture, 1U);
  // The peace sign is near its template, but the reader's pose comes first.
  ASSERT_TRUE(matcher.match(*recognition::OwnShape::of(posed(Pose::peace), kAspect)));
  EXPECT_EQ(matcher.match(posed(Pose::peace), kAspect), std::nullopt);
}

TEST_F(OwnGestureWatchTest, AnOwnGestureHeldForTheHoldTimeFiresOnceUntilTheHandIsLowered) {
  ownGestures = {recorded("own-fist", fist), recorded("own-point", pointing)};
  watch();
  showAlways(std::vector{fist(Side::left)});
  for (int i = 0; i < 20; ++i) {
    const double t = 100.0 + i * 0.1;
    const auto before = ownTriggers.size();
    wideFrameAt(t);
    if (ownTriggers.size() > before) {
      EXPECT_GE(t - 100.0, 0.5 - 1e-9);
      EXPECT_LT(t - 100.0, 0.6 + 1e-9);
    }
  }
  EXPECT_EQ(fires(), (std::vector<std::pair<std::string, Side>>{{"own:own-fist", Side::left}}));
  const auto fired = std::ranges::find(order, "own trigger");
  ASSERT_NE(fired, order.begin());
  EXPECT_EQ(*(fired - 1), "sight");

  // Lowered for longer than the release time, then another own gesture: it fires in its turn.
  showAlways(std::vector<HandObservation>{});
  for (int i = 0; i < 10; ++i) wideFrameAt(102.0 + i * 0.1);
  showAlways(std::vector{pointing(Side::right)});
  for (int i = 0; i < 15; ++i) wideFrameAt(103.0 + i * 0.1);
  EXPECT_EQ(fires(), (std::vector<std::pair<std::string, Side>>{{"own:own-fist", Side::left},
                                                                {"own:own-point", Side::right}}));
}

TEST_F(OwnGestureWatchTest, TheFirstHandShowingAGestureThatMayFireIsFollowedAndTheSightTellsWhatItSaw) {
  struct Case {
    const char* name;
    std::vector<HandObservation> hands;
    std::set<Pose> poses;
    std::vector<OwnGestureWatch> asked;
    Sight sight;                           // without hand and aspect
    std::optional<std::size_t> sightHand;  // which of `hands` the sight carries
    std::string logLine;
    std::vector<std::pair<std::string, Side>> fires;
  };
  const auto fists = recorded("own-fist", fist);
  const auto points = recorded("own-point", pointing);
  const std::vector<Case> cases{
      {"AnOwnGestureAlone",
       {fist(Side::left)},
       all(),
       {fists, points},
       {1, std::nullopt, Side::left, "own-fist"},
       0,
       "hands=1 pose=own:own-fist",
       {{"own:own-fist", Side::left}}},
      {"AnOwnGestureBeforeAnEnabledPose",
       {pointing(Side::left, 0.3), posed(Pose::peace, Side::right, 0.7)},
       all(),
       {fists, points},
       {2, Pose::peace, Side::right, ""},
       0,
       "hands=2 pose=peace",
       {{"own:own-point", Side::left}}},
      {"AnEnabledPoseBeforeAnOwnGesture",
       {posed(Pose::peace, Side::left, 0.3), fist(Side::right, 0.7)},
       all(),
       {fists},
       {2, Pose::peace, Side::left, ""},
       0,
       "hands=2 pose=peace",
       {{"peace", Side::left}}},
      {"ASwitchedOffPoseBeforeAnOwnGesture",
       {posed(Pose::peace, Side::left, 0.3), fist(Side::right, 0.7)},
       {},
       {fists},
       {2, Pose::peace, Side::left, ""},
       0,
       "hands=2 pose=peace",
       {{"own:own-fist", Side::right}}},
      {"AnUnreadableHandThenAnOwnGesture",
       {tinyHand(), fist(Side::right, 0.7)},
       all(),
       {fists},
       {2, std::nullopt, Side::right, "own-fist"},
       1,
       "hands=2 pose=own:own-fist",
       {{"own:own-fist", Side::right}}},
      {"AnOwnGestureNotAskedFor",
       {fist()},
       all(),
       {points},
       {1, std::nullopt, Side::right, ""},
       0,
       "hands=1 pose=none",
       {}},
      {"ASwitchedOffPoseIsNoOwnGestureThoughItsShapeMatches",
       {posed(Pose::peace)},
       {},
       {vee()},
       {1, Pose::peace, Side::right, ""},
       0,
       "hands=1 pose=peace",
       {}},
      {"AnEnabledPoseFiresAsItselfThoughItsShapeMatches",
       {posed(Pose::peace)},
       {Pose::peace},
       {vee()},
       {1, Pose::peace, Side::right, ""},
       0,
       "hands=1 pose=peace",
       {{"peace", Side::right}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    sights.clear();
    triggers.clear();
    ownTriggers.clear();
    ownGestures = c.asked;
    watch(c.poses, 0.5, true, /*verbose=*/true);
    showAlways(c.hands);
    const int logged = logCount(c.logLine);
    for (int i = 0; i <= 7; ++i) ASSERT_TRUE(wideFrameAt(100.0 + i * 0.25));
    ASSERT_EQ(sights.size(), 8U);
    Sight expected = c.sight;
    if (c.sightHand) expected.hand = c.hands[*c.sightHand];
    expected.aspect = kAspect;
    EXPECT_EQ(sights.front(), expected);
    EXPECT_EQ(logCount(c.logLine) - logged, 8);
    EXPECT_EQ(fires(), c.fires);
  }
}

TEST_F(OwnGestureWatchTest, AChangedRequestTakesEffectOnTheNextFrame) {
  watch();
  showAlways(std::vector{fist()});
  for (int i = 0; i < 10; ++i) wideFrameAt(100.0 + i * 0.1);
  EXPECT_TRUE(fires().empty());
  EXPECT_EQ(sights.back().ownGesture, "");

  ownGestures = {recorded("own-fist", fist)};
  update(true);
  for (int i = 0; i < 10; ++i) wideFrameAt(101.0 + i * 0.1);
  EXPECT_EQ(sights.back().ownGesture, "own-fist");
  ASSERT_EQ(ownTriggers.size(), 1U);

  // Lowered, raised again, and taken out of the request halfway through the hold: it never fires.
  showAlways(std::vector<HandObservation>{});
  for (int i = 0; i < 10; ++i) wideFrameAt(102.0 + i * 0.1);
  showAlways(std::vector{fist()});
  for (int i = 0; i < 3; ++i) wideFrameAt(103.0 + i * 0.1);
  ownGestures = {recorded("own-point", pointing)};
  update(true);
  for (int i = 3; i < 15; ++i) wideFrameAt(103.0 + i * 0.1);
  EXPECT_EQ(sights.back().ownGesture, "");
  EXPECT_EQ(ownTriggers.size(), 1U);
}

// The steady pace, the frame the hold fires on, the lock-out after a fire and what the detector is told
// about holding: an own gesture's hold goes exactly as a pose's.
TEST_F(OwnGestureWatchTest, AnOwnGestureHoldIsPacedLikeAPoseHold) {
  struct Run {
    std::vector<double> analysed;
    std::vector<double> fired;
    std::vector<bool> holding;
  };
  auto run = [&](const HandObservation& held) {
    TearDown();
    triggers.clear();
    ownTriggers.clear();
    ownGestures = {recorded("own-fist", fist)};
    watch(all(), 0.4);
    const std::size_t told = holdingCalls();
    Run r;
    for (int i = 0; i < 100; ++i) {
      // Held for 2 s, lowered for half a second, then raised again.
      showAlways(i < 60 || i >= 75 ? std::vector{held} : std::vector<HandObservation>{});
      const double t = 100.0 + i * frame30;
      const std::size_t before = triggers.size() + ownTriggers.size();
      if (wideFrameAt(t)) r.analysed.push_back(t);
      if (triggers.size() + ownTriggers.size() > before) r.fired.push_back(t);
    }
    std::lock_guard lock(script->mutex);
    r.holding.assign(script->holding.begin() + static_cast<std::ptrdiff_t>(told), script->holding.end());
    return r;
  };
  const Run pose = run(posed(Pose::peace));
  ASSERT_EQ(triggers.size(), 2U);
  const Run own = run(fist());
  ASSERT_EQ(ownTriggers.size(), 2U);
  EXPECT_EQ(own.analysed, pose.analysed);
  EXPECT_EQ(own.fired, pose.fired);
  EXPECT_EQ(own.holding, pose.holding);
  // The steady pace did set in: fewer frames than the fast pacing's every third while the hand was up.
  EXPECT_LT(std::ranges::count_if(own.analysed, [](double t) { return t < 102.0; }), 20);
}

}  // namespace
}  // namespace gestly::camera::testing
