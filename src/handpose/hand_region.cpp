/*
 * Turns a palm box or a set of hand landmarks into the rotated crop for the landmark model, and
 * maps that model's points back to the frame. regionFromPalm starts a hand and regionFromLandmarks
 * carries it into the next frame; both take their angle from uprightRotation and finish in
 * transformRegion. Angles and box sizes are worked out in pixels, since normalised x and y differ
 * in scale unless the frame is square.
 */
#include "handpose/hand_region.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gestly::handpose {

namespace {

// Negative shifts run up the region's own y axis, from wrist to fingers, because y grows downward.
constexpr double kPalmShiftY = -0.5;
constexpr double kPalmScale = 2.6;
constexpr double kTrackShiftY = -0.1;
constexpr double kTrackScale = 2.0;

// The landmarks that describe the palm and finger bases; the fingertips move too much to frame a hand.
constexpr std::array<int, 12> kRegionLandmarks{0, 1, 2, 3, 5, 6, 9, 10, 13, 14, 17, 18};

}  // namespace

// floor, unlike truncation, also wraps negative angles: -3pi/2 gives floor(-0.25) = -1 and so
// pi/2, while pi itself becomes -pi.
double normalizeRadians(double angle) {
  constexpr double twoPi = 2 * std::numbers::pi;
  return angle - twoPi * std::floor((angle + std::numbers::pi) / twoPi);
}

double uprightRotation(Landmark start, Landmark end, int width, int height) {
  const double dx = (end.x - start.x) * width;
  // Negated because atan2 expects y to grow upward. A hand pointing up then gives 0 and one
  // pointing right gives pi/2.
  const double dy = -(end.y - start.y) * height;
  return normalizeRadians(std::numbers::pi / 2 - std::atan2(dy, dx));
}

HandRegion transformRegion(HandRegion r, double shiftX, double shiftY, double scale, int width, int height) {
  const double w = width;
  const double h = height;
  const double c = std::cos(r.rotation);
  const double s = std::sin(r.rotation);
  r.xCenter += (w * r.width * shiftX * c - h * r.height * shiftY * s) / w;
  r.yCenter += (w * r.width * shiftX * s + h * r.height * shiftY * c) / h;
  // The shift above must use the old size, so squaring comes last. In a 640x480 frame, a 0.1 x 0.2
  // region is 64 x 96 pixels; with scale 2 the side is 192 pixels, stored as 0.3 x 0.4.
  const double side = std::max(r.width * w, r.height * h);
  r.width = scale * side / w;
  r.height = scale * side / h;
  return r;
}

HandRegion regionFromPalm(const PalmDetection& palm, int width, int height) {
  HandRegion r;
  r.xCenter = (palm.xmin + palm.xmax) / 2.0;
  r.yCenter = (palm.ymin + palm.ymax) / 2.0;
  r.width = palm.xmax - palm.xmin;
  r.height = palm.ymax - palm.ymin;
  // The box is axis-aligned and says nothing about tilt, so the angle comes from two key points.
  const Point2 wrist = palm.keypoints[0];
  const Point2 knuckle = palm.keypoints[2];
  r.rotation = uprightRotation({wrist.x, wrist.y}, {knuckle.x, knuckle.y}, width, height);
  return transformRegion(r, 0, kPalmShiftY, kPalmScale, width, height);
}

HandRegion regionFromLandmarks(const Landmarks& lm, int width, int height) {
  const double w = width;
  const double h = height;
  // Landmark 9 weighs one half, 5 and 13 a quarter each: x values 0.4, 0.7 and 0.5 for 5, 13 and 9
  // give 0.525.
  const Landmark knuckles{((lm[5].x + lm[13].x) / 2 + lm[9].x) / 2, ((lm[5].y + lm[13].y) / 2 + lm[9].y) / 2};
  const double rotation = uprightRotation(lm[0], knuckles, width, height);

  double minX = lm[0].x, maxX = lm[0].x, minY = lm[0].y, maxY = lm[0].y;
  for (int i : kRegionLandmarks) {
    const Landmark& p = lm[static_cast<std::size_t>(i)];
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  // Only an origin for the turned offsets; it is added back when the centre is turned into the
  // frame again.
  const double axisX = (minX + maxX) / 2;
  const double axisY = (minY + maxY) / 2;

  // Bound the landmarks in the hand's own upright frame: offsets in pixels, turned by -rotation.
  const double c = std::cos(rotation);
  const double s = std::sin(rotation);
  double pMinX = 0, pMaxX = 0, pMinY = 0, pMaxY = 0;
  bool first = true;
  for (int i : kRegionLandmarks) {
    const Landmark& p = lm[static_cast<std::size_t>(i)];
    const double ox = (p.x - axisX) * w;
    const double oy = (p.y - axisY) * h;
    const double px = ox * c + oy * s;
    const double py = -ox * s + oy * c;
    // Starting from the first point, not from 0, keeps the origin from stretching the bounds.
    if (first) {
      pMinX = pMaxX = px;
      pMinY = pMaxY = py;
      first = false;
    } else {
      pMinX = std::min(pMinX, px);
      pMaxX = std::max(pMaxX, px);
      pMinY = std::min(pMinY, py);
      pMaxY = std::max(pMaxY, py);
    }
  }
  const double midX = (pMinX + pMaxX) / 2;
  const double midY = (pMinY + pMaxY) / 2;
  HandRegion r;
  r.xCenter = (midX * c - midY * s + w * axisX) / w;
  r.yCenter = (midX * s + midY * c + h * axisY) / h;
  r.width = (pMaxX - pMinX) / w;
  r.height = (pMaxY - pMinY) / h;
  r.rotation = rotation;
  return transformRegion(r, 0, kTrackShiftY, kTrackScale, width, height);
}

double regionOverlap(const HandRegion& a, const HandRegion& b) {
  const double iw = std::min(a.xCenter + a.width / 2, b.xCenter + b.width / 2) -
                    std::max(a.xCenter - a.width / 2, b.xCenter - b.width / 2);
  const double ih = std::min(a.yCenter + a.height / 2, b.yCenter + b.height / 2) -
                    std::max(a.yCenter - a.height / 2, b.yCenter - b.height / 2);
  // Without this test, two negative extents would multiply into a positive overlap.
  if (iw <= 0 || ih <= 0) return 0;
  const double inter = iw * ih;
  const double uni = a.width * a.height + b.width * b.height - inter;
  return uni > 0 ? inter / uni : 0;
}

// Relies on the region being square in pixels, as transformRegion leaves it; otherwise turning the
// crop offsets before scaling would skew them.
Landmark projectFromRegion(Landmark p, const HandRegion& r) {
  const double c = std::cos(r.rotation);
  const double s = std::sin(r.rotation);
  const double x = p.x - 0.5;
  const double y = p.y - 0.5;
  return {r.xCenter + r.width * (c * x - s * y), r.yCenter + r.height * (s * x + c * y)};
}

recognition::Side chiralityFromHandedness(float handedness) {
  // The negated comparison also sends NaN to unknown. 0.55 is too close to call, 0.7 gives right
  // and 0.3 left.
  if (!(std::fabs(handedness - 0.5f) >= kHandednessMargin)) return recognition::Side::unknown;
  // "Left" in a mirrored image is the person's right hand in the image as captured.
  return handedness > 0.5f ? recognition::Side::right : recognition::Side::left;
}

recognition::HandObservation observationFromLandmarks(const Landmarks& landmarks, float presence,
                                                      float handedness) {
  recognition::HandObservation hand;
  hand.chirality = chiralityFromHandedness(handedness);
  hand.joints.emplace();
  for (std::size_t i = 0; i < landmarks.size(); ++i) {
    const double x = landmarks[i].x;
    const double y = 1.0 - landmarks[i].y;
    // A joint outside keeps its unclamped position and loses only its confidence; NaN coordinates
    // count as outside too.
    const bool inside = x >= 0 && x <= 1 && y >= 0 && y <= 1;
    (*hand.joints)[i] = recognition::JointPoint{x, y, inside ? presence : 0.0f};
  }
  return hand;
}

}  // namespace gestly::handpose
