#include "recognition/hold_gesture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace gestly::recognition {
namespace {

constexpr double kPalm = 0.2;

HandReading seen(Pose pose, Point wrist = {0.5, 0.5}, double palm = kPalm) {
  return HandReading{pose, Side::right, wrist, palm};
}

// One analysed frame: a reading (or none) at a time.
struct Frame {
  double at;
  std::optional<HandReading> reading;
};

// Feeds the frames and returns the times at which something fired.
std::vector<double> firings(HoldGesture& hold, const std::vector<Frame>& frames) {
  std::vector<double> fired;
  for (const auto& f : frames) {
    if (const auto pose = hold.update(f.reading, f.at)) {
      EXPECT_EQ(pose, f.reading->pose) << "fired a pose that was not shown at " << f.at;
      fired.push_back(f.at);
    }
  }
  return fired;
}

std::vector<Frame> steady(Pose pose, std::vector<double> times, Point wrist = {0.5, 0.5}) {
  std::vector<Frame> frames;
  for (double t : times) frames.push_back({t, seen(pose, wrist)});
  return frames;
}

std::vector<Frame> operator+(std::vector<Frame> a, const std::vector<Frame>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Frame> nothing(std::vector<double> times) {
  std::vector<Frame> frames;
  for (double t : times) frames.push_back({t, std::nullopt});
  return frames;
}

TEST(HoldGesture, StartsArmedWithNothingHeldAndTheDocumentedConstants) {
  HoldGesture hold;
  EXPECT_EQ(hold.holdTime, 0.5);
  EXPECT_EQ(HoldGesture::releaseTime, 0.6);
  EXPECT_EQ(HoldGesture::gapTolerance, 0.3);
  EXPECT_EQ(HoldGesture::maxDrift, 0.6);
  // The very first frame without a pose leaves everything as it was.
  EXPECT_EQ(hold.update(std::nullopt, 0.0), std::nullopt);
  EXPECT_TRUE(hold.armed());
  EXPECT_EQ(hold.held(), std::nullopt);
  EXPECT_EQ(hold.lastSeen(), -INFINITY);
}

TEST(HoldGesture, FiresOnFirstFrameAtOrAfterHoldTime) {
  std::vector<double> every80ms;
  for (int i = 0; i <= 7; ++i) every80ms.push_back(0.08 * i);
  HoldGesture a;
  EXPECT_EQ(firings(a, steady(Pose::peace, every80ms)), std::vector<double>{every80ms.back()});
  // An elapsed time equal to the hold time is enough.
  HoldGesture b;
  EXPECT_EQ(firings(b, steady(Pose::horns, {0.0, 0.25, 0.5})), std::vector<double>{0.5});
  // The hold's start is never moved by its later frames.
  EXPECT_EQ(b.held(), (HoldGesture::Held{Pose::horns, 0.0, {0.5, 0.5}}));
}

TEST(HoldGesture, ReadingWithoutPoseCountsAsNoPose) {
  HoldGesture hold;
  HandReading noPose{std::nullopt, Side::left, {0.5, 0.5}, kPalm};
  const auto fired = firings(hold, steady(Pose::peace, {0.0}) + std::vector<Frame>{{0.4, noPose}} +
                                       steady(Pose::peace, {0.5, 0.9, 1.0}));
  EXPECT_EQ(fired, std::vector<double>{1.0});  // 0.4 dropped the first hold; the new one began at 0.5
}

TEST(HoldGesture, WristMayDriftUpTo06PalmFromWhereTheHoldBegan) {
  const Point start{0.5, 0.5};
  HoldGesture near;
  EXPECT_EQ(firings(near, steady(Pose::thumbsUp, {0.0}, start) +
                              steady(Pose::thumbsUp, {0.25, 0.5}, {0.5 + 0.55 * kPalm, 0.5})),
            std::vector<double>{0.5});

  HoldGesture far;
  const Point moved{0.5, 0.5 + 0.65 * kPalm};
  EXPECT_TRUE(
      firings(far, steady(Pose::thumbsUp, {0.0}, start) + steady(Pose::thumbsUp, {0.3}, moved)).empty());
  EXPECT_EQ(far.held(), (HoldGesture::Held{Pose::thumbsUp, 0.3, moved}));
  EXPECT_EQ(firings(far, steady(Pose::thumbsUp, {0.5, 0.79, 0.8}, moved)), std::vector<double>{0.8});

  // Measured from the start, not the previous frame: small steps that add up to too much restart the hold.
  HoldGesture creeping;
  std::vector<Frame> frames;
  for (int i = 0; i <= 5; ++i) frames.push_back({0.1 * i, seen(Pose::peace, {0.5 + 0.4 * kPalm * i, 0.5})});
  EXPECT_TRUE(firings(creeping, frames).empty());

  // The allowed radius uses the palm of the current frame: a closer (larger) hand may move further.
  HoldGesture larger;
  EXPECT_EQ(firings(larger, {{0.0, seen(Pose::horns, start)},
                             {0.5, seen(Pose::horns, {0.5 + 0.65 * kPalm, 0.5}, 0.25)}}),
            std::vector<double>{0.5});
}

TEST(HoldGesture, ShortGapsAreBridgedLongOnesDropTheHold) {
  HoldGesture bridged;
  EXPECT_EQ(firings(bridged, steady(Pose::openPalm, {0.0, 0.1}) + nothing({0.2, 0.35}) +
                                 steady(Pose::openPalm, {0.4, 0.5})),
            std::vector<double>{0.5});

  HoldGesture dropped;
  EXPECT_TRUE(firings(dropped, steady(Pose::openPalm, {0.0, 0.1}) + nothing({0.2, 0.45})).empty());
  EXPECT_EQ(dropped.held(), std::nullopt);
  EXPECT_EQ(firings(dropped, steady(Pose::openPalm, {0.5, 0.6, 0.7, 0.8, 0.9, 1.0})),
            std::vector<double>{1.0});

  // A gap of exactly the tolerance still bridges.
  HoldGesture exact;
  EXPECT_EQ(firings(exact, steady(Pose::openPalm, {0.0}) + nothing({0.3}) + steady(Pose::openPalm, {0.5})),
            std::vector<double>{0.5});

  // No frames at all for a while drops nothing: only frames without the pose test the gap.
  HoldGesture paused;
  EXPECT_EQ(firings(paused, steady(Pose::openPalm, {0.0, 2.0})), std::vector<double>{2.0});
}

TEST(HoldGesture, AnotherPoseRestartsTheTimerWhereverTheHandIs) {
  for (const Point wrist : {Point{0.5, 0.5}, Point{0.9, 0.9}}) {
    HoldGesture hold;
    const auto fired =
        firings(hold, steady(Pose::peace, {0.0, 0.2, 0.4}) + steady(Pose::horns, {0.45}, wrist) +
                          steady(Pose::horns, {0.5, 0.9, 1.0}, wrist));
    EXPECT_EQ(fired, std::vector<double>{1.0}) << wrist.x;
  }
}

TEST(HoldGesture, AfterFiringNothingFiresUntilTheHandIsLowered) {
  HoldGesture hold;
  // The media clock's origin is arbitrary: firing at 0.0 keeps the release arithmetic exact.
  ASSERT_EQ(firings(hold, steady(Pose::peace, {-0.5, 0.0})), std::vector<double>{0.0});
  EXPECT_FALSE(hold.armed());
  // Hand kept up, then another enabled pose, with short gaps: still locked out.
  EXPECT_TRUE(firings(hold, steady(Pose::peace, {0.5, 1.0}) + nothing({1.5}) +
                                steady(Pose::thumbsUp, {1.6, 2.2}) + nothing({2.8}) +
                                steady(Pose::thumbsUp, {2.9}))
                  .empty());
  EXPECT_EQ(hold.lastSeen(), 2.9);
  EXPECT_FALSE(hold.armed());

  // Lowered for more than the release time: armed again with nothing held, and a full hold is needed.
  EXPECT_TRUE(firings(hold, nothing({3.6})).empty());
  EXPECT_TRUE(hold.armed());
  EXPECT_EQ(hold.held(), std::nullopt);
  EXPECT_EQ(firings(hold, steady(Pose::thumbsUp, {3.7, 4.1, 4.2})), std::vector<double>{4.2});
}

TEST(HoldGesture, ReleaseNeedsMoreThan06SecondsWithoutAPose) {
  HoldGesture hold;
  ASSERT_EQ(firings(hold, steady(Pose::horns, {-0.5, 0.0})), std::vector<double>{0.0});
  EXPECT_TRUE(firings(hold, nothing({0.5, 0.6}) + steady(Pose::horns, {0.6, 1.0, 1.2})).empty());
  EXPECT_FALSE(hold.armed());
}

TEST(HoldGesture, HoldTimeChangesApplyToTheHoldUnderWay) {
  HoldGesture raised;
  raised.holdTime = 1.5;
  EXPECT_TRUE(firings(raised, steady(Pose::openPalm, {0.0, 0.5, 1.0})).empty());
  raised.holdTime = 2.0;
  EXPECT_EQ(firings(raised, steady(Pose::openPalm, {1.5, 1.9, 2.0})), std::vector<double>{2.0});

  HoldGesture lowered;
  lowered.holdTime = 2.0;
  EXPECT_TRUE(firings(lowered, steady(Pose::openPalm, {0.0, 0.5, 1.0})).empty());
  lowered.holdTime = 0.5;
  EXPECT_EQ(firings(lowered, steady(Pose::openPalm, {1.1})), std::vector<double>{1.1});
}

TEST(HoldGesture, ResetRearmsAndKeepsTheHoldTime) {
  HoldGesture hold;
  hold.holdTime = 0.8;
  ASSERT_EQ(firings(hold, steady(Pose::thumbsDown, {0.0, 0.8})), std::vector<double>{0.8});
  hold.reset();
  EXPECT_TRUE(hold.armed());
  EXPECT_EQ(hold.held(), std::nullopt);
  EXPECT_EQ(hold.lastSeen(), -INFINITY);
  EXPECT_EQ(hold.holdTime, 0.8);
  // The very next hold may fire, without lowering the hand first.
  EXPECT_EQ(firings(hold, steady(Pose::thumbsDown, {0.9, 1.5, 1.8})), std::vector<double>{1.8});
}

TEST(GestureKey, TellsPosesFromOwnGesturesInComparisonsAndLogWords) {
  const GestureKey peace = Pose::peace;
  const GestureKey own = GestureKey::own("own-1");
  EXPECT_EQ(peace.pose(), Pose::peace);
  EXPECT_FALSE(peace.isOwn());
  EXPECT_EQ(peace.ownId(), "");
  EXPECT_EQ(own.pose(), std::nullopt);
  EXPECT_EQ(own.ownId(), "own-1");
  // An own gesture whose id reads like a pose's raw value is still no pose.
  EXPECT_NE(GestureKey::own("peace"), peace);
  EXPECT_EQ(GestureKey::own("own-1"), own);
  const std::set<GestureKey> keys{GestureKey::own("b"), Pose::horns, GestureKey::own("a"), Pose::openPalm};
  EXPECT_EQ(
      std::vector<GestureKey>(keys.begin(), keys.end()),
      (std::vector<GestureKey>{Pose::openPalm, Pose::horns, GestureKey::own("a"), GestureKey::own("b")}));
  EXPECT_EQ(logWord(peace), "peace");
  EXPECT_EQ(logWord(GestureKey::own("peace")), "own:peace");
}

// Own gestures go through the rules the five go through; the cases above, run on keys, for one of each.
TEST(HoldGesture, AnOwnGestureIsHeldByTheRulesOfThePoses) {
  const GestureKey own = GestureKey::own("own-a");
  for (const GestureKey& key : {GestureKey(Pose::peace), own}) {
    SCOPED_TRACE(logWord(key));
    HoldGesture hold;
    std::vector<double> fired;
    auto show = [&](const GestureKey* shown, const std::vector<double>& times, Point wrist = {0.5, 0.5}) {
      for (double t : times) {
        if (hold.update(shown, HandReading{std::nullopt, Side::left, wrist, kPalm}, t)) fired.push_back(t);
      }
    };
    show(&key, {0.0, 0.1});
    show(nullptr, {0.2, 0.35});  // bridged
    const Point moved{0.5 + 0.65 * kPalm, 0.5};
    show(&key, {0.5}, moved);  // the hold restarts here
    show(&key, {0.75, 1.0}, moved);
    EXPECT_EQ(fired, std::vector<double>{1.0});
    EXPECT_EQ(hold.held(), (HoldGesture::Held{key, 0.5, moved}));
    show(&key, {1.25, 1.5});
    show(nullptr, {2.0});
    show(&key, {2.125});
    EXPECT_EQ(fired.size(), 1U) << "locked out until lowered";
    show(nullptr, {2.875});
    show(&key, {3.0, 3.5});
    EXPECT_EQ(fired, (std::vector<double>{1.0, 3.5}));
  }
}

TEST(HoldGesture, SwitchingBetweenAPoseAndAnOwnGestureRestartsTheHoldAndKeepsTheLockOut) {
  const GestureKey peace = Pose::peace;
  const GestureKey own = GestureKey::own("own-a");
  const GestureKey other = GestureKey::own("own-b");
  const HandReading hand{std::nullopt, Side::right, {0.5, 0.5}, kPalm};
  HoldGesture hold;
  EXPECT_FALSE(hold.update(&peace, hand, 0.0));
  EXPECT_FALSE(hold.update(&own, hand, 0.25));
  EXPECT_FALSE(hold.update(&other, hand, 0.5));
  EXPECT_FALSE(hold.update(&own, hand, 0.75));
  EXPECT_FALSE(hold.update(&own, hand, 1.125));
  EXPECT_TRUE(hold.update(&own, hand, 1.25));
  // After the own gesture fired, a pose shown by the same raised hand fires nothing.
  EXPECT_FALSE(hold.update(&peace, hand, 1.5));
  EXPECT_FALSE(hold.update(&peace, hand, 2.5));
  EXPECT_FALSE(hold.armed());
  // The pose overload and the key one share one hold.
  EXPECT_EQ(hold.update(std::nullopt, 3.25), std::nullopt);
  EXPECT_TRUE(hold.armed());
  EXPECT_EQ(hold.update(seen(Pose::peace), 3.5), std::nullopt);
  EXPECT_TRUE(hold.update(&peace, hand, 4.0));
}

}  // namespace
}  // namespace gestly::recognition
