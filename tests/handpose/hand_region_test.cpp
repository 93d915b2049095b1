#include "handpose/hand_region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "handpose/image_sampling.h"

namespace gestly::handpose {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTolerance = 1e-9;

TEST(HandRegion, NormalizeRadiansWrapsIntoMinusPiToPi) {
  struct Case {
    double in, out;
  };
  for (const Case c : std::vector<Case>{{0, 0},
                                        {kPi / 2, kPi / 2},
                                        {kPi, -kPi},
                                        {-kPi, -kPi},
                                        {3 * kPi / 2, -kPi / 2},
                                        {-5 * kPi / 2, -kPi / 2}}) {
    EXPECT_NEAR(normalizeRadians(c.in), c.out, kTolerance) << c.in;
  }
}

TEST(HandRegion, UprightRotationTurnsTheHandSoItsFingersPointUp) {
  struct Case {
    Landmark end;
    double rotation;
  };
  const Landmark wrist{0.5, 0.5};
  for (const Case c : std::vector<Case>{{{0.5, 0.3}, 0},         // fingers up
                                        {{0.7, 0.5}, kPi / 2},   // fingers to the right
                                        {{0.3, 0.5}, -kPi / 2},  // to the left
                                        {{0.5, 0.7}, -kPi}}) {   // down
    EXPECT_NEAR(uprightRotation(wrist, c.end, 100, 100), c.rotation, kTolerance);
  }
  // In a 2:1 frame a normalised diagonal is not 45 degrees.
  EXPECT_NEAR(uprightRotation(wrist, {0.6, 0.3}, 200, 100), kPi / 2 - std::atan2(20.0, 20.0), kTolerance);
}

PalmDetection palmAt(float cx, float cy, float w, float h, Point2 wrist, Point2 knuckle) {
  PalmDetection d{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, {}, 0.9f};
  d.keypoints[0] = wrist;
  d.keypoints[2] = knuckle;
  return d;
}

TEST(HandRegion, PalmRegionReachesTowardTheFingersAndCoversTheWholeHand) {
  // Upright palm in a 640x480 frame: 64x48 pixels, shifted up by half its height, squared on the long side.
  const HandRegion up =
      regionFromPalm(palmAt(0.5f, 0.5f, 0.1f, 0.1f, {0.5f, 0.55f}, {0.5f, 0.45f}), 640, 480);
  EXPECT_NEAR(up.rotation, 0, 1e-6);
  EXPECT_NEAR(up.xCenter, 0.5, 1e-6);
  EXPECT_NEAR(up.yCenter, 0.45, 1e-6);
  EXPECT_NEAR(up.width * 640, 2.6 * 64, 1e-3);
  EXPECT_NEAR(up.height * 480, 2.6 * 64, 1e-3);

  // Fingers to the right: the shift goes right, by half the box's height in pixels.
  const HandRegion right =
      regionFromPalm(palmAt(0.5f, 0.5f, 0.1f, 0.1f, {0.45f, 0.5f}, {0.55f, 0.5f}), 640, 480);
  EXPECT_NEAR(right.rotation, kPi / 2, 1e-6);
  EXPECT_NEAR(right.xCenter, 0.5 + 0.5 * 48.0 / 640, 1e-6);
  EXPECT_NEAR(right.yCenter, 0.5, 1e-6);
}

TEST(HandRegion, ProjectionMapsCropPointsThroughTheRotatedRegion) {
  const HandRegion r{0.4, 0.6, 0.2, 0.3, kPi / 2};
  const Landmark centre = projectFromRegion({0.5, 0.5}, r);
  EXPECT_NEAR(centre.x, 0.4, kTolerance);
  EXPECT_NEAR(centre.y, 0.6, kTolerance);
  // The crop's right edge lies below the centre when the region is turned a quarter clockwise.
  const Landmark right = projectFromRegion({1.0, 0.5}, r);
  EXPECT_NEAR(right.x, 0.4, kTolerance);
  EXPECT_NEAR(right.y, 0.6 + 0.15, kTolerance);
  // And its top edge to the right of it.
  const Landmark top = projectFromRegion({0.5, 0.0}, r);
  EXPECT_NEAR(top.x, 0.4 + 0.1, kTolerance);
  EXPECT_NEAR(top.y, 0.6, kTolerance);
}

// A rotated square region on a non-square frame: the pixel the crop puts at (u, v) must be the pixel the
// projection maps (u, v) back to, or landmarks would land beside the hand.
TEST(HandRegion, CropAndProjectionAgreeOnWherePixelsAre) {
  const int w = 160, h = 120;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h * 3), 0);
  const int px = 97, py = 41;
  for (int c = 0; c < 3; ++c) pixels[static_cast<std::size_t>((py * w + px) * 3 + c)] = 255;
  const recognition::ImageView image{pixels.data(), w, h, static_cast<std::size_t>(w * 3)};
  for (double rotation : {0.0, 0.7, kPi / 2, -2.5}) {
    const HandRegion region{0.55, 0.45, 60.0 / w, 60.0 / h, rotation};
    const int size = 64;
    std::vector<float> tensor(static_cast<std::size_t>(size * size * 3));
    cropTensor(image, region, size, tensor.data());
    std::size_t best = 0;
    for (std::size_t i = 0; i < tensor.size(); i += 3) {
      if (tensor[i] > tensor[best]) best = i;
    }
    const double u = static_cast<double>((best / 3) % size);
    const double v = static_cast<double>((best / 3) / size);
    ASSERT_GT(tensor[best], 0.5f) << rotation;
    // The brightest tensor pixel's centre lands on the lit pixel's centre, half a pixel into it.
    const Landmark at = projectFromRegion({(u + 0.5) / size, (v + 0.5) / size}, region);
    EXPECT_NEAR(at.x * w, px + 0.5, 0.5) << rotation;
    EXPECT_NEAR(at.y * h, py + 0.5, 0.5) << rotation;
  }
}

Landmarks uprightHand(double cx, double cy, double scale) {
  // A rough open hand, wrist at the bottom, in units of `scale` around (cx, cy).
  const std::array<std::array<double, 2>, 21> shape{
      {{0, 1},        {-0.4, 0.8},   {-0.6, 0.5},   {-0.75, 0.25}, {-0.85, 0.05}, {-0.3, 0.1},
       {-0.35, -0.3}, {-0.37, -0.5}, {-0.38, -0.7}, {0, 0},        {0, -0.45},    {0, -0.7},
       {0, -0.9},     {0.3, 0.05},   {0.27, -0.35}, {0.28, -0.55}, {0.29, -0.75}, {0.45, 0.15},
       {0.5, -0.15},  {0.52, -0.3},  {0.54, -0.45}}};
  Landmarks lm;
  for (std::size_t i = 0; i < lm.size(); ++i) lm[i] = {cx + shape[i][0] * scale, cy + shape[i][1] * scale};
  return lm;
}

TEST(HandRegion, LandmarkRegionTurnsWithTheHandAndKeepsItsSize) {
  // A square frame keeps normalised rotation exact.
  const int side = 400;
  const Landmarks up = uprightHand(0.5, 0.5, 0.1);
  const HandRegion a = regionFromLandmarks(up, side, side);
  EXPECT_NEAR(a.rotation, 0, 1e-9);
  EXPECT_NEAR(a.width, a.height, 1e-9);
  // Without fingertips the hand spans x -0.75..0.5 and y -0.45..1: the long side 1.45, doubled.
  EXPECT_NEAR(a.height, 2.0 * 0.145, 1e-9);
  // The centre moves 0.1 of the box's height toward the fingers.
  EXPECT_NEAR(a.yCenter, 0.5 + 0.1 * (1 - 0.45) / 2 - 0.1 * 0.145, 1e-9);

  for (double angle : {0.6, kPi / 2, -2.0}) {
    Landmarks turned;
    const double c = std::cos(angle), s = std::sin(angle);
    for (std::size_t i = 0; i < up.size(); ++i) {
      const double dx = up[i].x - 0.5, dy = up[i].y - 0.5;
      turned[i] = {0.5 + c * dx - s * dy, 0.5 + s * dx + c * dy};
    }
    const HandRegion b = regionFromLandmarks(turned, side, side);
    EXPECT_NEAR(b.rotation, normalizeRadians(angle), 1e-9) << angle;
    EXPECT_NEAR(b.width, a.width, 1e-9) << angle;
    const double ax = a.xCenter - 0.5, ay = a.yCenter - 0.5;
    EXPECT_NEAR(b.xCenter, 0.5 + c * ax - s * ay, 1e-9) << angle;
    EXPECT_NEAR(b.yCenter, 0.5 + s * ax + c * ay, 1e-9) << angle;
  }
}

TEST(HandRegion, OverlapIgnoresRotation) {
  const HandRegion a{0.5, 0.5, 0.2, 0.2, 0};
  EXPECT_NEAR(regionOverlap(a, a), 1, kTolerance);
  EXPECT_NEAR(regionOverlap(a, {0.5, 0.5, 0.2, 0.2, 1.0}), 1, kTolerance);
  EXPECT_NEAR(regionOverlap(a, {0.6, 0.5, 0.2, 0.2, 0}), 1.0 / 3, kTolerance);
  EXPECT_EQ(regionOverlap(a, {0.9, 0.5, 0.2, 0.2, 0}), 0);
}

TEST(HandObservation, SideIsThePersonsHandAndUnknownNearEvenOdds) {
  using recognition::Side;
  struct Case {
    float handedness;
    Side side;
  };
  // The model's score is "left in a mirrored image", which is the person's right hand as captured.
  for (const Case c : std::vector<Case>{{0.97f, Side::right},
                                        {0.65f, Side::right},
                                        {0.55f, Side::unknown},
                                        {0.45f, Side::unknown},
                                        {0.3f, Side::left},
                                        {0.01f, Side::left},
                                        {std::nanf(""), Side::unknown}}) {
    EXPECT_EQ(chiralityFromHandedness(c.handedness), c.side) << c.handedness;
  }
}

TEST(HandObservation, FlipsYUpAndGivesJointsOutsideTheFrameNoConfidence) {
  Landmarks lm = uprightHand(0.5, 0.5, 0.1);
  lm[12] = {0.5, -0.02};  // middle fingertip above the top edge
  lm[20] = {1.01, 0.3};   // little fingertip past the right edge
  const auto hand = observationFromLandmarks(lm, 0.93f, 0.1f);
  ASSERT_TRUE(hand.joints);
  EXPECT_EQ(hand.chirality, recognition::Side::left);
  const auto wrist = hand.joint(recognition::Joint::wrist);
  ASSERT_TRUE(wrist);
  EXPECT_NEAR(wrist->x, 0.5, kTolerance);
  EXPECT_NEAR(wrist->y, 1 - 0.6, kTolerance);
  EXPECT_FLOAT_EQ(wrist->confidence, 0.93f);
  EXPECT_FLOAT_EQ(hand.joint(recognition::Joint::middleTip)->confidence, 0.0f);
  EXPECT_NEAR(hand.joint(recognition::Joint::middleTip)->y, 1.02, kTolerance);
  EXPECT_FLOAT_EQ(hand.joint(recognition::Joint::littleTip)->confidence, 0.0f);
  EXPECT_FLOAT_EQ(hand.joint(recognition::Joint::indexTip)->confidence, 0.93f);
}

}  // namespace
}  // namespace gestly::handpose
