#include "recognition/own_gesture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "recognition/hand_reader.h"

namespace gestly::recognition {
namespace {

// Hands are drawn in image units (both axes in image heights, y up) with the wrist at the origin and a palm
// of 0.25, then placed in the frame by `observation`.
using Points = std::map<Joint, Point>;

// A fist with the thumb raised, but not far enough above the fingers for the reader's thumbs up: the
// reader sees no pose in it, nor in it turned upside down, so only the matcher can tell the two apart.
Points halfThumbUp() {
  return {
      {Joint::wrist, {0, 0}},
      {Joint::thumbCMC, {-0.05, 0.05}},
      {Joint::thumbMP, {-0.10, 0.12}},
      {Joint::thumbIP, {-0.11, 0.20}},
      {Joint::thumbTip, {-0.11, 0.36}},
      {Joint::indexMCP, {-0.06, 0.24}},
      {Joint::indexPIP, {-0.06, 0.30}},
      {Joint::indexDIP, {-0.05, 0.25}},
      {Joint::indexTip, {-0.05, 0.20}},
      {Joint::middleMCP, {0, 0.25}},
      {Joint::middlePIP, {0, 0.31}},
      {Joint::middleDIP, {0.005, 0.26}},
      {Joint::middleTip, {0.005, 0.21}},
      {Joint::ringMCP, {0.05, 0.24}},
      {Joint::ringPIP, {0.05, 0.29}},
      {Joint::ringDIP, {0.05, 0.25}},
      {Joint::ringTip, {0.05, 0.20}},
      {Joint::littleMCP, {0.09, 0.21}},
      {Joint::littlePIP, {0.09, 0.25}},
      {Joint::littleDIP, {0.09, 0.22}},
      {Joint::littleTip, {0.09, 0.19}},
  };
}

// The same fist with the thumb clear of the fingers: the reader's thumbs up.
Points thumbsUp() {
  Points points = halfThumbUp();
  points[Joint::thumbTip] = {-0.11, 0.40};
  return points;
}

// Turned about the wrist by `degrees`, scaled by `scale`, mirrored left to right when `mirror`.
Points moved(const Points& points, double degrees, double scale = 1, bool mirror = false) {
  const double a = degrees * std::acos(-1.0) / 180;
  Points out;
  for (const auto& [joint, p] : points) {
    const double x = mirror ? -p.x : p.x;
    out[joint] = {scale * (x * std::cos(a) - p.y * std::sin(a)),
                  scale * (x * std::sin(a) + p.y * std::cos(a))};
  }
  return out;
}

Points upsideDown(const Points& points) {
  return moved(points, 180);
}

// The detector's view: placed at `at` in the image, x normalised to the image width.
HandObservation observation(const Points& points, double aspect = 1, Point at = {0.5, 0.3},
                            float confidence = 0.9F) {
  HandObservation hand;
  hand.joints.emplace();
  for (const auto& [joint, p] : points) hand.set(joint, {(at.x + p.x) / aspect, at.y + p.y, confidence});
  return hand;
}

OwnShape shapeOf(const Points& points) {
  return *OwnShape::of(observation(points), 1);
}

// Three takes of a few frames each, the hand tilted by `step` degrees more from one take to the next, as a
// person's would be a little.
std::vector<std::vector<HandObservation>> takesOf(const Points& points, double step = 4) {
  std::vector<std::vector<HandObservation>> takes;
  for (const double tilt : {-step, 0.0, step}) {
    auto& take = takes.emplace_back();
    for (const double wobble : {-1.0, 0.0, 1.0}) take.push_back(observation(moved(points, tilt + wobble)));
  }
  return takes;
}

TEST(OwnShape, IsTheSameWhereverAndHoweverLargeTheHandAndWhicheverHand) {
  const OwnShape reference = shapeOf(halfThumbUp());
  const auto elsewhere =
      OwnShape::of(observation(moved(halfThumbUp(), 0, 1.6), 16.0 / 9.0, {0.9, 0.2}), 16.0 / 9.0);
  const auto mirrored = OwnShape::of(observation(moved(halfThumbUp(), 0, 1, true)), 1);
  ASSERT_TRUE(elsewhere && mirrored);
  EXPECT_LT(ownDistance(reference, *elsewhere), 1e-5);
  EXPECT_LT(ownDistance(reference, *mirrored), 1e-5);
  EXPECT_EQ(ownDistance(reference, reference), 0);
}

TEST(OwnShape, NeedsEveryJointAPalmAndAnAspect) {
  Points noThumb = halfThumbUp();
  noThumb.erase(Joint::thumbTip);
  Points noPalm = halfThumbUp();
  noPalm[Joint::middleMCP] = {0, 0};
  HandObservation doubtful = observation(halfThumbUp());
  doubtful.set(Joint::littleTip, {0.59, 0.49, 0.4F});
  HandObservation justTrusted = doubtful;
  justTrusted.set(Joint::littleTip, {0.59, 0.49, 0.41F});
  HandObservation notANumber = observation(halfThumbUp());
  notANumber.set(Joint::indexTip, {std::nan(""), 0.5, 0.9F});

  EXPECT_FALSE(OwnShape::of(observation(noThumb), 1));
  EXPECT_FALSE(OwnShape::of(observation(noPalm), 1));
  EXPECT_FALSE(OwnShape::of(doubtful, 1)) << "confidence 0.4 is not recognised, as for the reader";
  EXPECT_TRUE(OwnShape::of(justTrusted, 1));
  EXPECT_FALSE(OwnShape::of(notANumber, 1));
  EXPECT_FALSE(OwnShape::of(HandObservation{}, 1));
  for (const double aspect : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_FALSE(OwnShape::of(observation(halfThumbUp()), aspect)) << aspect;
  }
}

TEST(OwnGestureMatcher, KeepsAThumbUpApartFromTheSameHandTurnedOver) {
  const Points up = halfThumbUp();
  const Points down = upsideDown(up);
  // The premise: the reader sees neither as a pose, and the joint-to-joint distances are the same.
  ASSERT_EQ(HandReader::read(observation(up), 1)->pose, std::nullopt);
  ASSERT_EQ(HandReader::read(observation(down), 1)->pose, std::nullopt);

  const OwnGestureMatcher matcher({makeOwnGesture(takesOf(up), 1), makeOwnGesture(takesOf(down), 1)});
  const auto seenUp = matcher.match(observation(moved(up, 2)), 1);
  const auto seenDown = matcher.match(observation(moved(down, -2)), 1);
  ASSERT_TRUE(seenUp && seenDown);
  EXPECT_EQ(seenUp->gesture, 0U);
  EXPECT_EQ(seenDown->gesture, 1U);
  EXPECT_FALSE(OwnGestureMatcher({matcher.gestures()[0]}).match(observation(down), 1));
  EXPECT_GT(ownDistance(shapeOf(up), shapeOf(down)), 2 * kOwnMaxThreshold);
}

TEST(OwnGestureMatcher, NeverCallsABuiltInPoseAnOwnGesture) {
  const HandObservation hand = observation(thumbsUp());
  ASSERT_EQ(HandReader::read(hand, 1)->pose, Pose::thumbsUp);
  // Templates made from the very hand, which the recorder would never keep.
  const OwnGestureMatcher matcher({OwnGesture{{*OwnShape::of(hand, 1)}, 0, kOwnMinThreshold}});
  ASSERT_TRUE(matcher.match(*OwnShape::of(hand, 1)));

  EXPECT_FALSE(matcher.match(hand, 1));
  EXPECT_FALSE(matcher.match(hand, 1, HandReader::read(hand, 1)));
  EXPECT_FALSE(matcher.match(hand, 1, std::nullopt)) << "no reading, no gesture";
  HandReading noPose = *HandReader::read(hand, 1);
  noPose.pose.reset();
  EXPECT_TRUE(matcher.match(hand, 1, noPose)) << "the caller's reading decides, not a second reading";
  EXPECT_FALSE(OwnGestureMatcher().match(hand, 1, noPose));
}

TEST(OwnGestureMatcher, PicksTheNearestGestureWithinItsThreshold) {
  const OwnShape straight = shapeOf(halfThumbUp());
  const OwnShape tilted = shapeOf(moved(halfThumbUp(), 30));
  const OwnShape between = shapeOf(moved(halfThumbUp(), 10));
  const double toStraight = ownDistance(between, straight);
  const double toTilted = ownDistance(between, tilted);
  ASSERT_LT(toStraight, toTilted);

  const OwnGestureMatcher both({OwnGesture{{tilted}, 0, 1}, OwnGesture{{straight}, 0, 1}});
  EXPECT_EQ(both.match(between), (OwnMatch{1, toStraight}));
  // A threshold equal to the distance still matches; the nearest gesture out of reach gives way to one
  // farther off that is within its own.
  EXPECT_EQ(OwnGestureMatcher({OwnGesture{{straight}, 0, toStraight}}).match(between),
            (OwnMatch{0, toStraight}));
  const OwnGestureMatcher tight(
      {OwnGesture{{tilted}, 0, 1}, OwnGesture{{straight}, 0, std::nextafter(toStraight, 0.0)}});
  EXPECT_EQ(tight.match(between), (OwnMatch{0, toTilted}));
  EXPECT_FALSE(
      OwnGestureMatcher({OwnGesture{{straight}, 0, std::nextafter(toStraight, 0.0)}}).match(between));
}

TEST(MakeOwnGesture, KeepsEveryUsableFrameButBuiltInPosesAndWidensWithTheTakes) {
  auto takes = takesOf(halfThumbUp());
  takes[0].push_back(observation(thumbsUp()));  // the reader's pose: always the pose, never a template
  takes[1].push_back(HandObservation{});        // the detector gave no joints
  const OwnGesture gesture = makeOwnGesture(takes, 1);
  EXPECT_EQ(gesture.templates.size(), 9U);
  EXPECT_GT(gesture.spread, 0);
  EXPECT_EQ(gesture.threshold, ownThreshold(gesture.spread));

  const std::vector<HandObservation> same(3, observation(halfThumbUp()));
  const OwnGesture repeated = makeOwnGesture({same, same, same}, 1);
  EXPECT_EQ(repeated.spread, 0);
  EXPECT_EQ(repeated.threshold, kOwnMinThreshold);
  const OwnGesture loose = makeOwnGesture(takesOf(halfThumbUp(), 25), 1);
  EXPECT_GT(loose.spread, gesture.spread);
  EXPECT_GT(loose.threshold, kOwnMinThreshold);

  // One take alone has nothing to be compared with.
  EXPECT_EQ(makeOwnGesture({same}, 1).spread, 0);
  EXPECT_TRUE(makeOwnGesture({}, 1).templates.empty());
}

TEST(OwnThreshold, IsTheSpreadTimesTheFactorWithinItsBounds) {
  struct Case {
    double spread;
    double expected;
  };
  for (const Case c :
       {Case{0, kOwnMinThreshold}, Case{0.01, kOwnMinThreshold}, Case{0.06, kOwnSpreadFactor * 0.06},
        Case{1, kOwnMaxThreshold}, Case{std::numeric_limits<double>::infinity(), kOwnMaxThreshold}}) {
    EXPECT_DOUBLE_EQ(ownThreshold(c.spread), c.expected) << c.spread;
  }
  EXPECT_DOUBLE_EQ(ownThreshold(0.06, 3), 0.18);
}

TEST(OwnCollisions, FlagsTakesThatReadAsABuiltInPoseInMoreThanAFifthOfTheirFrames) {
  const auto takesWith = [](int posed) {
    std::vector<HandObservation> frames;
    frames.reserve(11);
    for (int i = 0; i < 10; ++i) frames.push_back(observation(i < posed ? thumbsUp() : halfThumbUp()));
    frames.push_back(HandObservation{});  // no reading: not counted at all
    return std::vector<std::vector<HandObservation>>{frames};
  };
  const auto fifth = takesWith(2);
  EXPECT_TRUE(ownCollisions(fifth, 1, makeOwnGesture(fifth, 1), {}).empty());
  const auto more = takesWith(3);
  const auto collisions = ownCollisions(more, 1, makeOwnGesture(more, 1), {});
  ASSERT_EQ(collisions.size(), 1U);
  EXPECT_EQ(collisions[0].pose, Pose::thumbsUp);
  EXPECT_EQ(collisions[0].gesture, std::nullopt);
  EXPECT_DOUBLE_EQ(collisions[0].share, 0.3);
}

TEST(OwnCollisions, FlagsAnOwnGestureTooCloseEitherWay) {
  const auto takes = takesOf(halfThumbUp());
  const OwnGesture recorded = makeOwnGesture(takes, 1);
  const OwnGesture overturned = makeOwnGesture(takesOf(upsideDown(halfThumbUp())), 1);

  const auto withSame = ownCollisions(takes, 1, recorded, {overturned, recorded});
  ASSERT_EQ(withSame.size(), 1U);
  EXPECT_EQ(withSame[0], (OwnCollision{std::nullopt, 1, 1.0}));

  // A broad gesture a little away: the recorded frames fall within it, though its own templates lie
  // outside the recorded gesture's narrower reach. Either way round it is a collision.
  const Points leaning = moved(halfThumbUp(), 70);
  OwnGesture broad = makeOwnGesture(takesOf(leaning), 1);
  broad.threshold = kOwnMaxThreshold;
  OwnGesture narrow = recorded;
  narrow.threshold = kOwnMinThreshold;
  ASSERT_GT(ownDistance(shapeOf(leaning), shapeOf(halfThumbUp())), kOwnMinThreshold);
  EXPECT_EQ(ownCollisions(takes, 1, narrow, {broad}).size(), 1U);
  EXPECT_EQ(ownCollisions(takesOf(leaning), 1, broad, {narrow}).size(), 1U);
  broad.threshold = kOwnMinThreshold;
  EXPECT_TRUE(ownCollisions(takes, 1, narrow, {broad}).empty());
}

}  // namespace
}  // namespace gestly::recognition
