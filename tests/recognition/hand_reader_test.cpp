#include "recognition/hand_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gestly::recognition {
namespace {

using Finger = HandReader::Finger;
using LongFinger = HandReader::LongFinger;

// Hands are drawn in image units (both axes in image heights, y up) with the wrist at the origin and a palm
// of 0.25, a power of two, so that boundary distances below come out exact. Only distances matter to the
// reader, so the position in the frame is irrelevant.
constexpr double kPalm = 0.25;

struct Hand {
  std::map<Joint, Point> points;
  Side chirality = Side::right;
  std::map<Joint, float> confidence;  // 0.9 unless set

  Hand& at(Joint joint, double x, double y) {
    points[joint] = {x, y};
    return *this;
  }
  Hand& without(Joint joint) {
    points.erase(joint);
    return *this;
  }
  Hand& trust(Joint joint, float value) {
    confidence[joint] = value;
    return *this;
  }
  // Up and down swapped, as if the hand were turned over.
  [[nodiscard]] Hand flipped() const {
    Hand copy = *this;
    for (auto& [joint, p] : copy.points) p.y = -p.y;
    return copy;
  }
  // The detector's view: x normalised to the image width, so divided by the aspect.
  [[nodiscard]] HandObservation observation(double aspect = 1.0) const {
    HandObservation hand;
    hand.chirality = chirality;
    hand.joints.emplace();
    for (const auto& [joint, p] : points) {
      const auto c = confidence.find(joint);
      hand.set(joint, {p.x / aspect, p.y, c == confidence.end() ? 0.9F : c->second});
    }
    return hand;
  }
};

Hand base() {
  return Hand{}.at(Joint::wrist, 0, 0).at(Joint::middleMCP, 0, kPalm);
}

// Straight fingers, knuckles at 0.25, tips well above them.
Hand& upIndex(Hand& h) {
  return h.at(Joint::indexMCP, -0.06, 0.25).at(Joint::indexPIP, -0.06, 0.35).at(Joint::indexTip, -0.06, 0.45);
}
Hand& upMiddle(Hand& h) {
  return h.at(Joint::middlePIP, 0, 0.35).at(Joint::middleTip, 0, 0.45);
}
Hand& upRing(Hand& h) {
  return h.at(Joint::ringMCP, 0.06, 0.25).at(Joint::ringPIP, 0.06, 0.35).at(Joint::ringTip, 0.06, 0.45);
}
Hand& upLittle(Hand& h) {
  return h.at(Joint::littleMCP, 0.12, 0.22).at(Joint::littlePIP, 0.12, 0.3).at(Joint::littleTip, 0.12, 0.38);
}
// Folded fingers: tips just below the middle joints, close to the knuckles. Joint heights span 0.2 to 0.3.
Hand& curledIndex(Hand& h) {
  return h.at(Joint::indexMCP, -0.06, 0.25).at(Joint::indexPIP, -0.04, 0.3).at(Joint::indexTip, -0.05, 0.22);
}
Hand& curledMiddle(Hand& h) {
  return h.at(Joint::middlePIP, 0.02, 0.3).at(Joint::middleTip, 0.01, 0.22);
}
Hand& curledRing(Hand& h) {
  return h.at(Joint::ringMCP, 0.06, 0.25).at(Joint::ringPIP, 0.08, 0.3).at(Joint::ringTip, 0.07, 0.22);
}
Hand& curledLittle(Hand& h) {
  return h.at(Joint::littleMCP, 0.12, 0.22).at(Joint::littlePIP, 0.14, 0.27).at(Joint::littleTip, 0.13, 0.2);
}

Hand openPalm() {
  Hand h = base();
  upIndex(h), upMiddle(h), upRing(h), upLittle(h);
  return h.at(Joint::thumbMP, -0.12, 0.12).at(Joint::thumbTip, -0.2, 0.2);
}
// The index knuckle moved in next to the middle one, so the two fingers open in a V.
Hand peace() {
  Hand h = base();
  upIndex(h), upMiddle(h), curledRing(h), curledLittle(h);
  return h.at(Joint::indexMCP, -0.03, 0.25).at(Joint::thumbMP, -0.04, 0.12).at(Joint::thumbTip, 0.02, 0.18);
}
Hand horns() {
  Hand h = base();
  upIndex(h), curledMiddle(h), curledRing(h), upLittle(h);
  return h.at(Joint::thumbMP, -0.04, 0.12).at(Joint::thumbTip, 0.02, 0.18);
}
// All four fingers folded; highest finger joint at 0.3, lowest at 0.2.
Hand fist() {
  Hand h = base();
  curledIndex(h), curledMiddle(h), curledRing(h), curledLittle(h);
  return h;
}
Hand thumbsUp() {
  return fist().at(Joint::thumbMP, -0.12, 0.2).at(Joint::thumbTip, -0.12, 0.45);
}
Hand thumbsDown() {
  return fist().at(Joint::thumbMP, -0.12, 0.3).at(Joint::thumbTip, -0.12, 0.0);
}

std::optional<Pose> poseOf(const Hand& hand, double aspect = 1.0) {
  const auto reading = HandReader::read(hand.observation(aspect), aspect);
  if (!reading) {
    ADD_FAILURE() << "the hand gave no reading at all";
    return std::nullopt;
  }
  return reading->pose;
}

std::string describe(const std::optional<Pose>& pose) {
  return pose ? std::string(rawValue(*pose)) : "none";
}

TEST(HandReader, ReadsEachPoseWithWristAndPalm) {
  const struct {
    Hand hand;
    Pose pose;
  } cases[] = {{openPalm(), Pose::openPalm},
               {peace(), Pose::peace},
               {horns(), Pose::horns},
               {thumbsUp(), Pose::thumbsUp},
               {thumbsDown(), Pose::thumbsDown}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.pose)));
    const auto reading = HandReader::read(c.hand.observation(), 1.0);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->pose, c.pose);
    EXPECT_EQ(reading->wrist, (Point{0, 0}));
    EXPECT_EQ(reading->palm, kPalm);
    EXPECT_EQ(reading->side, Side::right);
  }
}

TEST(HandReader, UnusableHandsGiveNoReadingAtAll) {
  HandObservation noJoints;  // the detector could not give the joints
  noJoints.chirality = Side::left;
  EXPECT_EQ(HandReader::read(noJoints, 1.0), std::nullopt);

  const struct {
    const char* name;
    Hand hand;
    double aspect;
  } cases[] = {
      {"no wrist", thumbsUp().without(Joint::wrist), 1.0},
      {"no middle knuckle", thumbsUp().without(Joint::middleMCP), 1.0},
      {"wrist at confidence 0.4", thumbsUp().trust(Joint::wrist, 0.4F), 1.0},
      {"middle knuckle at confidence 0.4", thumbsUp().trust(Joint::middleMCP, 0.4F), 1.0},
      {"palm just under 0.06", base().at(Joint::middleMCP, 0, std::nextafter(0.06, 0.0)), 1.0},
      {"zero aspect", thumbsUp(), 0.0},
      {"not-a-number aspect", thumbsUp(), std::nan("")},
      {"not-a-number wrist", thumbsUp().at(Joint::wrist, std::nan(""), 0), 1.0},
      {"infinite wrist with a not-a-number height",
       thumbsUp().at(Joint::wrist, std::numeric_limits<double>::infinity(), std::nan("")), 1.0},
      {"wrist pushed to infinity by the aspect", thumbsUp().at(Joint::wrist, 1e300, 0), 1e10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HandReader::read(c.hand.observation(), c.aspect), std::nullopt) << c.name;
  }
}

TEST(HandReader, ConfidenceMustBeAbove04) {
  auto wrist = HandReader::read(thumbsUp().trust(Joint::wrist, 0.41F).observation(), 1.0);
  ASSERT_TRUE(wrist);
  EXPECT_EQ(wrist->pose, Pose::thumbsUp);
  // The thumb goes through the same lookup as every other joint.
  EXPECT_EQ(poseOf(openPalm().trust(Joint::thumbTip, 0.4F)), std::nullopt);
  EXPECT_EQ(poseOf(openPalm().trust(Joint::thumbTip, 0.41F)), Pose::openPalm);
  EXPECT_EQ(poseOf(openPalm().trust(Joint::indexMCP, 0.4F)), std::nullopt);
}

TEST(HandReader, PalmOfExactly006GivesAReading) {
  const auto reading = HandReader::read(base().at(Joint::middleMCP, 0, 0.06).observation(), 1.0);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->palm, 0.06);
  EXPECT_EQ(reading->pose, std::nullopt);  // no fingers: a reading without a pose
}

TEST(HandReader, AspectPutsXInImageHeightsForEveryMeasure) {
  // The wrist in the reading carries the corrected x: 0.3 across a 4:3 image is 0.4 image heights.
  HandObservation hand = base().observation();
  hand.set(Joint::wrist, {0.3, 0.2, 0.9F});
  hand.set(Joint::middleMCP, {0.3, 0.45, 0.9F});
  const auto reading = HandReader::read(hand, 4.0 / 3.0);
  ASSERT_TRUE(reading);
  EXPECT_DOUBLE_EQ(reading->wrist.x, 0.4);
  EXPECT_EQ(reading->wrist.y, 0.2);

  // A palm lying across the image: 0.05 of the width is too small square, but 0.0667 heights at 4:3.
  HandObservation across = base().observation();
  across.set(Joint::middleMCP, {0.05, 0, 0.9F});
  EXPECT_EQ(HandReader::read(across, 1.0), std::nullopt);
  const auto wide = HandReader::read(across, 4.0 / 3.0);
  ASSERT_TRUE(wide);
  EXPECT_DOUBLE_EQ(wide->palm, 0.05 * 4.0 / 3.0);

  // Peace tips 0.06 heights apart (0.24 palm) are only 0.045 (0.18 palm) if the width is taken as height.
  const HandObservation v = peace().observation(4.0 / 3.0);
  EXPECT_EQ(HandReader::read(v, 4.0 / 3.0)->pose, Pose::peace);
  EXPECT_EQ(HandReader::read(v, 1.0)->pose, std::nullopt);
}

TEST(HandReader, SideFollowsChiralityAndNeverChangesThePose) {
  for (const Side side : {Side::left, Side::right, Side::unknown}) {
    Hand hand = horns();
    hand.chirality = side;
    const auto reading = HandReader::read(hand.observation(), 1.0);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->side, side);
    EXPECT_EQ(reading->pose, Pose::horns);
  }
}

TEST(HandReader, FingersPointingDownGiveAReadingWithoutPose) {
  const Hand down = openPalm().flipped();
  const auto reading = HandReader::read(down.observation(), 1.0);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->pose, std::nullopt);
  for (auto f : {LongFinger::index, LongFinger::middle, LongFinger::ring, LongFinger::little}) {
    EXPECT_EQ(HandReader::finger(down.observation(), 1.0, f), Finger(HandReader::Unclear{}));
  }
}

// Finger states, each drawn as (knuckle, middle joint, tip) on an otherwise empty hand with palm 0.25.
TEST(HandReader, FingerStateFollowsReachLengthAndDirection) {
  const Finger up = HandReader::Up{{-0.06, 0.45}};
  const Finger curled = HandReader::Curled{};
  const Finger unclear = HandReader::Unclear{};
  const struct {
    const char* name;
    LongFinger finger;
    Point mcp, pip, tip;
    Finger expected;
  } cases[] = {
      {"straight up", LongFinger::index, {-0.06, 0.25}, {-0.06, 0.35}, {-0.06, 0.45}, up},
      // Extended but the tip level with the knuckle: pointing sideways is not up.
      {"sideways", LongFinger::index, {-0.06, 0.25}, {-0.16, 0.25}, {-0.26, 0.25}, unclear},
      // Reach 0.4045 against 1.15 x base 0.465: not extended, yet neither short nor folded back.
      {"not reaching far enough", LongFinger::index, {-0.06, 0.25}, {-0.06, 0.4}, {-0.06, 0.45}, unclear},
      // Reach 0.4045 against 1.15 x base 0.408: just short of extended.
      {"almost extended", LongFinger::index, {-0.06, 0.25}, {-0.06, 0.35}, {-0.06, 0.40}, unclear},
      // Length exactly 0.5 palm: too short for a long finger to be up, not short enough to be curled.
      {"index of half a palm", LongFinger::index, {-0.06, 0.25}, {-0.06, 0.3}, {-0.06, 0.375}, unclear},
      {"middle of half a palm", LongFinger::middle, {0, 0.25}, {0, 0.3}, {0, 0.375}, unclear},
      {"ring of half a palm", LongFinger::ring, {0.06, 0.25}, {0.06, 0.3}, {0.06, 0.375}, unclear},
      // Exactly 0.55 palm from the knuckle is not long enough to be up. The knuckle sits level with the wrist
      // here so that the length comes out exact.
      {"index of exactly 0.55 palm",
       LongFinger::index,
       {-0.06, 0},
       {-0.06, 0.07},
       {-0.06, 0.55 * kPalm},
       unclear},
      {"index just longer",
       LongFinger::index,
       {-0.06, 0},
       {-0.06, 0.07},
       {-0.06, std::nextafter(0.55 * kPalm, 1.0)},
       HandReader::Up{{-0.06, std::nextafter(0.55 * kPalm, 1.0)}}},
      // The little finger only needs 0.42 palm.
      {"little of half a palm",
       LongFinger::little,
       {0.12, 0.25},
       {0.12, 0.3},
       {0.12, 0.375},
       HandReader::Up{{0.12, 0.375}}},
      {"tip near the knuckle", LongFinger::index, {-0.06, 0.25}, {-0.06, 0.3}, {-0.06, 0.32}, curled},
      // Long (0.6 palm from the knuckle) but folded back past the middle joint toward the wrist.
      {"folded back", LongFinger::index, {-0.06, 0.25}, {-0.06, 0.4}, {-0.06, 0.1}, curled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto i = static_cast<std::size_t>(c.finger);
    const Joint mcp = std::array{Joint::indexMCP, Joint::middleMCP, Joint::ringMCP, Joint::littleMCP}[i];
    const Joint pip = std::array{Joint::indexPIP, Joint::middlePIP, Joint::ringPIP, Joint::littlePIP}[i];
    const Joint tip = std::array{Joint::indexTip, Joint::middleTip, Joint::ringTip, Joint::littleTip}[i];
    Hand hand = base();
    if (c.finger != LongFinger::middle) hand.at(mcp, c.mcp.x, c.mcp.y);
    hand.at(pip, c.pip.x, c.pip.y).at(tip, c.tip.x, c.tip.y);
    EXPECT_EQ(HandReader::finger(hand.observation(), 1.0, c.finger), c.expected);
    EXPECT_EQ(HandReader::finger(hand.without(pip).observation(), 1.0, c.finger), unclear) << "missing joint";
  }
}

TEST(HandReader, UnlistedOrUnclearFingerPatternsGiveNoPose) {
  Hand threeUp = base();
  upIndex(threeUp), upMiddle(threeUp), upRing(threeUp), curledLittle(threeUp);
  threeUp.at(Joint::thumbMP, -0.12, 0.12).at(Joint::thumbTip, -0.2, 0.2);
  Hand indexOnly = base();
  upIndex(indexOnly), curledMiddle(indexOnly), curledRing(indexOnly), curledLittle(indexOnly);
  Hand littleOnly = base();
  curledIndex(littleOnly), curledMiddle(littleOnly), curledRing(littleOnly), upLittle(littleOnly);
  const struct {
    const char* name;
    Hand hand;
  } cases[] = {
      {"index, middle and ring up", threeUp},
      {"index up alone", indexOnly.at(Joint::thumbMP, -0.12, 0.2).at(Joint::thumbTip, -0.12, 0.45)},
      {"little up alone", littleOnly.at(Joint::thumbMP, -0.12, 0.2).at(Joint::thumbTip, -0.12, 0.45)},
      {"open palm without its ring tip", openPalm().without(Joint::ringTip)},
      {"peace without a ring joint", peace().without(Joint::ringPIP)},
      {"horns without a middle joint", horns().without(Joint::middlePIP)},
      {"fist without its little tip", thumbsUp().without(Joint::littleTip)},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(poseOf(c.hand)), "none") << c.name;
}

TEST(HandReader, OpenPalmNeedsSpreadTipsAndASpreadThumb) {
  const double spread = 0.2 * kPalm;
  const struct {
    const char* name;
    Hand hand;
    std::optional<Pose> pose;
  } cases[] = {
      // Middle tip at x 0: the index tip exactly 0.2 palm away passes, a hair closer does not.
      {"index tip exactly 0.2 palm away", openPalm().at(Joint::indexTip, -spread, 0.45), Pose::openPalm},
      {"index tip just closer", openPalm().at(Joint::indexTip, std::nextafter(-spread, 0.0), 0.45),
       std::nullopt},
      {"middle tip close to ring", openPalm().at(Joint::middleTip, 0.03, 0.45), std::nullopt},
      {"little tip close to ring", openPalm().at(Joint::littleTip, 0.1, 0.45), std::nullopt},
      {"thumb tucked at the index knuckle", openPalm().at(Joint::thumbTip, -0.09, 0.2), std::nullopt},
      {"thumb 0.5 palm from the index knuckle", openPalm().at(Joint::thumbTip, -0.06 - 0.5 * kPalm, 0.25),
       Pose::openPalm},
      {"thumb tip not recognised", openPalm().without(Joint::thumbTip), std::nullopt},
      {"index knuckle not recognised", openPalm().without(Joint::indexMCP), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(poseOf(c.hand)), describe(c.pose)) << c.name;
}

// Hands as MediaPipe's landmark model saw them in webcam frames, from two public landmark sets (Apache-2.0):
// the open/closed/pointing/OK set of github.com/kinivi/hand-gesture-recognition-mediapipe (commit 0e737bb,
// model/keypoint_classifier/keypoint.csv) and the ASL numbers set of
// github.com/Kazuhito00/hand-keypoint-classification-model-zoo (commit 389aec2,
// model/DiaboloKiat/keypoint.csv). Each row holds the 21 landmarks' (x, y) pixel offsets from the wrist
// divided by the largest, y down, rounded to 4 places.
struct RealHand {
  const char* name;
  std::array<double, 42> offsets;
  std::optional<Pose> pose;
};

Hand fromOffsets(const std::array<double, 42>& offsets) {
  Hand h;
  for (std::size_t i = 0; i < kJointCount; ++i) {
    h.at(static_cast<Joint>(i), 0.5 + 0.4 * offsets[2 * i], 0.5 - 0.4 * offsets[2 * i + 1]);
  }
  return h;
}

// All four fingers up and spread, but the thumb tip touches the index tip (an OK sign) or lies folded across
// the palm toward the little finger (four): no pose. Open hands whose thumb comes near the index tip or
// the little knuckle stay open palms.
TEST(HandReader, RealOkSignsAndThumbsAcrossThePalmAreNoOpenPalm) {
  const RealHand cases[] = {
      {"OK sign, tips touching (open/OK set, line 4491)",
       {0,       0,       -0.2222, 0.0098,  -0.3627, -0.0556, -0.5131, -0.1405, -0.5752, -0.281,  -0.098,
        -0.3105, -0.3105, -0.451,  -0.4869, -0.3954, -0.5817, -0.317,  -0.049,  -0.4052, -0.1732, -0.6765,
        -0.3203, -0.8497, -0.4314, -1,      -0.0294, -0.4477, -0.1209, -0.6797, -0.2124, -0.8399, -0.2647,
        -0.9706, -0.0359, -0.4575, -0.0752, -0.6307, -0.1111, -0.7353, -0.1275, -0.8301},
       std::nullopt},
      {"OK sign, last bones nearly square to each other (open/OK set, line 4522)",
       {0,       0,       -0.3127, -0.0109, -0.5455, -0.1127, -0.7273, -0.24,   -0.7855, -0.3927, -0.4109,
        -0.3964, -0.5745, -0.5164, -0.68,   -0.5236, -0.7455, -0.4982, -0.2945, -0.5055, -0.4255, -0.6945,
        -0.5382, -0.8,    -0.64,   -0.8691, -0.1673, -0.5709, -0.2509, -0.7818, -0.3382, -0.8982, -0.4182,
        -0.9745, -0.0509, -0.6036, -0.0764, -0.8,    -0.1164, -0.92,   -0.1673, -1},
       std::nullopt},
      {"OK sign, tips 0.23 palm apart (open/OK set, line 4564)",
       {0,       0,       -0.2909, -0.0606, -0.4364, -0.1636, -0.5576, -0.2848, -0.5879, -0.4364, -0.1394,
        -0.3818, -0.2788, -0.5455, -0.4242, -0.5576, -0.5212, -0.5212, -0.0424, -0.4727, -0.103,  -0.6788,
        -0.1939, -0.8121, -0.2606, -0.9091, 0.0364,  -0.5333, 0.0364,  -0.7333, -0.0242, -0.8788, -0.0667,
        -1,      0.097,   -0.5636, 0.1394,  -0.7576, 0.1273,  -0.8848, 0.1091,  -0.9939},
       std::nullopt},
      {"open hand, thumb tip beside the index tip (open/OK set, line 905)",
       {0,       0,       -0.0089, -0.2411, 0.0804,  -0.5089, 0.1429,  -0.7321, 0.2054,  -0.9286, -0.0089,
        -0.6161, -0.0268, -0.8036, 0.0714,  -0.9018, 0.2321,  -1,      0.0625,  -0.4732, 0.1071,  -0.7054,
        0.2054,  -0.8661, 0.3661,  -0.9821, 0.1607,  -0.2411, 0.2321,  -0.4375, 0.375,   -0.6161, 0.5536,
        -0.75,   0.2589,  0.0268,  0.3214,  -0.0179, 0.3839,  -0.1518, 0.4732,  -0.2857},
       Pose::openPalm},
      {"open hand, thumb along the index finger (open/OK set, line 911)",
       {0,       0,       -0.1311, -0.1885, -0.0984, -0.4344, -0.0246, -0.623,  0.0328,  -0.7869, -0.123,
        -0.4262, -0.1311, -0.6148, -0.041,  -0.7459, 0.0738,  -0.8607, 0.0328,  -0.3443, 0.0656,  -0.6393,
        0.1475,  -0.8443, 0.2541,  -1,      0.1967,  -0.2131, 0.2705,  -0.4672, 0.3689,  -0.6721, 0.4754,
        -0.8361, 0.3443,  -0.0492, 0.418,   -0.1639, 0.4672,  -0.2951, 0.5164,  -0.4016},
       Pose::openPalm},
      {"open hand, thumb nearest the little knuckle of all open hands (open/OK set, line 486)",
       {0,       0,       0.069,   -0.2217, 0.0788,  -0.3793, 0.064,   -0.4975, 0.0246,  -0.6059, 0.1429,
        -0.4581, 0.1478,  -0.7094, 0.1084,  -0.8621, 0.0591,  -0.9606, 0.064,   -0.4138, 0.064,   -0.6946,
        0.0099,  -0.8719, -0.0493, -1,      -0.0443, -0.3547, -0.0936, -0.5961, -0.1527, -0.7685, -0.202,
        -0.8916, -0.1576, -0.2906, -0.2365, -0.468,  -0.2906, -0.5862, -0.3399, -0.6847},
       Pose::openPalm},
      {"four, thumb tip at the little knuckle (ASL numbers set, line 754)",
       {0,       0,       0.125,   -0.0489, 0.1957,  -0.2011, 0.0707,  -0.3043, -0.0707, -0.3207, 0.163,
        -0.4728, 0.2283,  -0.663,  0.2609,  -0.788,  0.2826,  -0.8967, 0.0489,  -0.5109, 0.0761,  -0.7228,
        0.0924,  -0.8804, 0.1033,  -1,      -0.0543, -0.4946, -0.0543, -0.6902, -0.0435, -0.837,  -0.0326,
        -0.962,  -0.1522, -0.4239, -0.2174, -0.5707, -0.2609, -0.6685, -0.2989, -0.7663},
       std::nullopt},
      {"four, thumb tip across the palm (ASL numbers set, line 674)",
       {0,       0,       0.0879,  -0.0182, 0.1273,  -0.0939, 0.0364,  -0.1515, -0.0697, -0.2,    0.1242,
        -0.4545, 0.1879,  -0.6424, 0.2333,  -0.7788, 0.2727,  -0.8909, 0.0091,  -0.5,    0.0303,  -0.7242,
        0.0515,  -0.8727, 0.0758,  -1,      -0.097,  -0.4848, -0.1182, -0.7,    -0.1242, -0.8485, -0.1182,
        -0.9788, -0.1939, -0.4212, -0.2636, -0.5758, -0.3121, -0.6788, -0.3576, -0.7758},
       std::nullopt},
      {"four, thumb tip past the middle knuckle (ASL numbers set, line 737)",
       {0,       0,       0.1736,  -0.0035, 0.3576,  -0.125,  0.3403,  -0.2396, 0.1632,  -0.2326, 0.3021,
        -0.434,  0.4201,  -0.6146, 0.5,     -0.7188, 0.5729,  -0.816,  0.1944,  -0.4931, 0.2639,  -0.7222,
        0.3125,  -0.8715, 0.3507,  -1,      0.0799,  -0.4965, 0.0868,  -0.7083, 0.1042,  -0.8611, 0.1354,
        -0.9931, -0.0417, -0.441,  -0.1146, -0.6111, -0.1597, -0.7222, -0.1875, -0.8333},
       std::nullopt},
      {"open hand, thumb spread least of its set (ASL numbers set, line 1024)",
       {0,       0,       -0.1142, -0.1553, -0.1781, -0.3516, -0.2055, -0.5205, -0.2785, -0.6256, 0.0228,
        -0.5571, 0.0228,  -0.7489, 0.032,   -0.8676, 0.0502,  -0.9726, 0.1324,  -0.5434, 0.1735,  -0.7534,
        0.1918,  -0.8813, 0.21,    -1,      0.2192,  -0.4886, 0.2785,  -0.6712, 0.3105,  -0.79,   0.3333,
        -0.895,  0.2922,  -0.3927, 0.3836,  -0.5023, 0.4384,  -0.5708, 0.484,   -0.6393},
       Pose::openPalm},

  };
  for (const auto& c : cases) EXPECT_EQ(describe(poseOf(fromOffsets(c.offsets))), describe(c.pose)) << c.name;
}

// Thumb and index tips close and facing each other refuse the open palm; close but side by side do not.
// Without the joints before the tips no ring can be seen, and the spread hand stands.
TEST(HandReader, OpenPalmRefusesThumbAndIndexTipsMeeting) {
  // The index tip at (-0.06, 0.45) bent toward the thumb, the thumb pointing up at it: tips 0.14 palm apart.
  const Hand ok = openPalm()
                      .at(Joint::indexDIP, -0.04, 0.47)
                      .at(Joint::thumbIP, -0.14, 0.36)
                      .at(Joint::thumbTip, -0.08, 0.42);
  const struct {
    const char* name;
    Hand hand;
    std::optional<Pose> pose;
  } cases[] = {
      {"OK sign", ok, std::nullopt},
      {"thumb reaching down onto the index tip",
       Hand(ok).at(Joint::thumbIP, -0.1, 0.5).at(Joint::thumbTip, -0.08, 0.46), std::nullopt},
      {"thumb up along a straight index finger",
       Hand(ok)
           .at(Joint::indexDIP, -0.06, 0.42)
           .at(Joint::thumbIP, -0.1, 0.36)
           .at(Joint::thumbTip, -0.1, 0.42),
       Pose::openPalm},
      {"tips just over 0.5 palm apart",
       Hand(ok)
           .at(Joint::thumbIP, -0.06 - 0.51 * kPalm, 0.41)
           .at(Joint::thumbTip, -0.06 - 0.51 * kPalm, 0.45),
       Pose::openPalm},
      {"thumb's last joint not recognised", Hand(ok).without(Joint::thumbIP), Pose::openPalm},
      {"index's last joint not recognised", Hand(ok).without(Joint::indexDIP), Pose::openPalm},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(poseOf(c.hand)), describe(c.pose)) << c.name;
}

// Index and middle up, the others folded: a peace sign only when the two fingers open in a V, their tips
// at least 1.2 times as far apart as their knuckles. The two HaGRID tiles (github.com/hukenovs/hagrid,
// commit 080e189, images/gestures.png) were read by this program's hand-pose engine; the rows are in the
// format above.
TEST(HandReader, RealTwoFingersHeldTogetherAreNoPeaceSign) {
  const RealHand cases[] = {
      {"two fingers up and held together (HaGRID two_up tile)",
       {0,       0,       -0.1035, -0.1288, -0.1248, -0.3065, 0.0011,  -0.4185, 0.1351, -0.4693, -0.0876,
        -0.5066, -0.0874, -0.7162, -0.0776, -0.8421, -0.0574, -0.9523, 0.0323,  -0.49,  0.0407,  -0.7379,
        0.039,   -0.8743, 0.0535,  -1,      0.1354,  -0.4188, 0.169,   -0.5387, 0.1064, -0.4044, 0.0743,
        -0.3198, 0.2184,  -0.3067, 0.2317,  -0.4194, 0.1656,  -0.3357, 0.1259,  -0.2583},
       std::nullopt},
      {"two fingers held together, back of the hand to the camera (HaGRID two_up_inverted tile)",
       {0,       0,       -0.1309, -0.1846, -0.1187, -0.3591, -0.0281, -0.4701, 0.0611,  -0.5279, -0.1025,
        -0.4592, -0.0838, -0.6986, -0.0605, -0.8467, -0.0322, -0.9643, 0.0408,  -0.4416, 0.0479,  -0.7123,
        0.0568,  -0.8776, 0.073,   -1,      0.167,   -0.3998, 0.176,   -0.5611, 0.1345,  -0.5191, 0.1076,
        -0.4481, 0.2619,  -0.3411, 0.2538,  -0.4457, 0.2056,  -0.4006, 0.1755,  -0.3386},
       std::nullopt},
      {"peace sign (HaGRID peace tile)",
       {0,       0,       -0.1178, -0.109,  -0.151,  -0.274,  -0.0485, -0.3868, 0.0679,  -0.4544, -0.0868,
        -0.5004, -0.1285, -0.7005, -0.1427, -0.8249, -0.1462, -0.9353, 0.038,   -0.4894, 0.0616,  -0.7354,
        0.0729,  -0.8775, 0.0913,  -1,      0.146,   -0.4178, 0.162,   -0.5586, 0.0948,  -0.4337, 0.0595,
        -0.334,  0.2293,  -0.3092, 0.2103,  -0.3999, 0.1387,  -0.3075, 0.1016,  -0.2231},
       Pose::peace},
      {"fist (open/OK set, line 1710)",
       {0,       0,       0.3605,  0.2442,  0.6512,  0.5,     0.9651,  0.2209,  1,      -0.093,  -0.2209,
        0.7558,  0.2674,  0.1977,  0.5581,  0.0698,  0.6512,  0.093,   -0.5581, 0.3721, 0.0814,  -0.1977,
        0.3372,  -0.2093, 0.3372,  -0.0814, -0.7209, -0.0116, -0.0814, -0.4884, 0.1395, -0.4302, 0.1163,
        -0.2907, -0.7326, -0.3488, -0.3372, -0.6279, -0.1628, -0.5465, -0.1628, -0.4419},
       std::nullopt},
      {"peace sign, its fingers least spread (ASL numbers set, line 221)",
       {0,       0,       -0.1061, -0.1453, -0.1229, -0.3296, 0.0279,  -0.4581, 0.162,   -0.4972, -0.1173,
        -0.4916, -0.1732, -0.7039, -0.2011, -0.8324, -0.2235, -0.9441, -0.0056, -0.5028, -0.0335, -0.7318,
        -0.0391, -0.8771, -0.0447, -1,      0.0894,  -0.4581, 0.1229,  -0.5922, 0.1117,  -0.4693, 0.1006,
        -0.3575, 0.1732,  -0.3743, 0.2179,  -0.5028, 0.2067,  -0.4469, 0.1844,  -0.3687},
       Pose::peace},
      {"peace sign with the thumb out, its fingers least spread (ASL numbers set, line 360)",
       {0,       0,       -0.1779, -0.1346, -0.2933, -0.3606, -0.375,  -0.5433, -0.4904, -0.6635, -0.0865,
        -0.5625, -0.1202, -0.7548, -0.125,  -0.875,  -0.1202, -0.9856, 0.0433,  -0.5529, 0.0625,  -0.7692,
        0.0673,  -0.8942, 0.0625,  -1,      0.149,   -0.4952, 0.1923,  -0.6683, 0.1635,  -0.5625, 0.125,
        -0.4567, 0.2548,  -0.4038, 0.2885,  -0.5433, 0.2404,  -0.4904, 0.1875,  -0.399},
       Pose::peace},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(poseOf(fromOffsets(c.offsets))), describe(c.pose)) << c.name;
}

TEST(HandReader, PeaceNeedsTipsAtLeast02PalmApart) {
  const double spread = 0.2 * kPalm;
  EXPECT_EQ(poseOf(peace().at(Joint::indexTip, -spread, 0.45)), Pose::peace);
  EXPECT_EQ(poseOf(peace().at(Joint::indexTip, std::nextafter(-spread, 0.0), 0.45)), std::nullopt);
  EXPECT_EQ(poseOf(peace().at(Joint::indexTip, -0.02, 0.45)), std::nullopt);
}

TEST(HandReader, PeaceNeedsTheFingersToOpenInAV) {
  const double knuckles = 0.0625;  // a quarter palm between the index and middle knuckles
  const Hand wide = peace().at(Joint::indexMCP, -knuckles, 0.25);
  EXPECT_EQ(poseOf(Hand(wide).at(Joint::indexTip, -1.2 * knuckles, 0.45)), Pose::peace);
  EXPECT_EQ(poseOf(Hand(wide).at(Joint::indexTip, std::nextafter(-1.2 * knuckles, 0.0), 0.45)), std::nullopt);
  EXPECT_EQ(poseOf(Hand(wide).at(Joint::indexTip, -knuckles, 0.45)), std::nullopt) << "fingers side by side";
}

TEST(HandReader, HornsIgnoresTheThumb) {
  EXPECT_EQ(poseOf(horns().without(Joint::thumbTip).without(Joint::thumbMP)), Pose::horns);
  EXPECT_EQ(poseOf(horns().at(Joint::thumbMP, -0.12, 0.12).at(Joint::thumbTip, -0.2, 0.2)), Pose::horns);
  EXPECT_EQ(poseOf(horns().at(Joint::thumbMP, -0.12, 0.2).at(Joint::thumbTip, -0.12, 0.45)), Pose::horns);
}

TEST(HandReader, ThumbOfAFistMustBeLongVerticalAndClearOfTheFingers) {
  const double clearance = 0.25 * kPalm;  // above the highest finger joint (0.3), below the lowest (0.2)
  const struct {
    const char* name;
    Hand hand;
    std::optional<Pose> pose;
  } cases[] = {
      {"thumb MP not recognised", thumbsUp().without(Joint::thumbMP), std::nullopt},
      {"thumb tip not recognised", thumbsDown().without(Joint::thumbTip), std::nullopt},
      // 0.32 palm long, though well clear of the fingers.
      {"short thumb", fist().at(Joint::thumbMP, -0.12, 0.4).at(Joint::thumbTip, -0.12, 0.48), std::nullopt},
      {"short thumb down", fist().at(Joint::thumbMP, -0.12, 0.0).at(Joint::thumbTip, -0.12, -0.08),
       std::nullopt},
      {"tilted 45 degrees", fist().at(Joint::thumbMP, -0.25, 0.25).at(Joint::thumbTip, -0.5, 0.5),
       std::nullopt},
      {"tilted a little less", fist().at(Joint::thumbMP, -0.25, 0.25).at(Joint::thumbTip, -0.45, 0.5),
       Pose::thumbsUp},
      {"level with its MP joint", fist().at(Joint::thumbMP, -0.3, 0.5).at(Joint::thumbTip, -0.1, 0.5),
       std::nullopt},
      {"tip exactly 0.25 palm above the top", thumbsUp().at(Joint::thumbTip, -0.12, 0.3 + clearance),
       std::nullopt},
      {"tip just higher", thumbsUp().at(Joint::thumbTip, -0.12, std::nextafter(0.3 + clearance, 1.0)),
       Pose::thumbsUp},
      {"tip exactly 0.25 palm below the bottom", thumbsDown().at(Joint::thumbTip, -0.12, 0.2 - clearance),
       std::nullopt},
      {"tip just lower", thumbsDown().at(Joint::thumbTip, -0.12, std::nextafter(0.2 - clearance, 0.0)),
       Pose::thumbsDown},
      // High above the fingers but pointing down, and low below them but pointing up.
      {"high thumb pointing down", fist().at(Joint::thumbMP, -0.12, 0.8).at(Joint::thumbTip, -0.12, 0.5),
       std::nullopt},
      {"low thumb pointing up", fist().at(Joint::thumbMP, -0.12, -0.3).at(Joint::thumbTip, -0.12, -0.05),
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(poseOf(c.hand)), describe(c.pose)) << c.name;
}

TEST(HandReader, ThumbClearanceCountsEveryJointOfEveryFinger) {
  // The thumb tip at 0.42 clears the usual top (0.3) but not a joint raised to 0.37; each finger stays
  // curled.
  const Hand up = thumbsUp().at(Joint::thumbTip, -0.12, 0.42);
  ASSERT_EQ(poseOf(up), Pose::thumbsUp);
  const struct {
    const char* name;
    Joint joint;
    Point raised;
  } cases[] = {
      {"index middle joint", Joint::indexPIP, {-0.04, 0.37}},
      {"index knuckle", Joint::indexMCP, {-0.06, 0.37}},
      {"ring tip", Joint::ringTip, {0.07, 0.37}},
      {"little middle joint", Joint::littlePIP, {0.14, 0.37}},
  };
  for (const auto& c : cases) {
    Hand hand = up;
    hand.at(c.joint, c.raised.x, c.raised.y);
    EXPECT_EQ(describe(poseOf(hand)), "none") << c.name;
  }
  // The same for the bottom: the thumb tip at 0.1 clears 0.2 but not an index knuckle lowered to 0.15.
  EXPECT_EQ(poseOf(thumbsDown().at(Joint::thumbTip, -0.12, 0.1)), Pose::thumbsDown);
  EXPECT_EQ(poseOf(thumbsDown().at(Joint::thumbTip, -0.12, 0.1).at(Joint::indexMCP, -0.06, 0.15)),
            std::nullopt);
}

}  // namespace
}  // namespace gestly::recognition
