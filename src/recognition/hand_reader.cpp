#include "recognition/hand_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace gestly::recognition {
namespace {

// Joints at or below this confidence count as not recognised.
constexpr float kConfidence = 0.4F;
// Absolute, in image heights: smaller hands are too far away to read reliably.
constexpr double kSmallestPalm = 0.06;
// The rest are in palm lengths (or plain ratios).
constexpr double kExtension = 1.15;
constexpr double kCurlLength = 0.5;
constexpr double kThumbLength = 0.35;
constexpr double kThumbClearance = 0.25;
constexpr double kTipSpacing = 0.2;
constexpr double kThumbSpread = 0.45;
// An OK sign: thumb and index tips this close, their last bones pointing at each other (the cosine of the
// angle between them below kPinchFacing, i.e. more than 60 degrees apart). Tips this close on a spread
// hand lie side by side, their bones near parallel.
constexpr double kPinchDistance = 0.5;
constexpr double kPinchFacing = 0.5;
// A peace sign's index and middle tips are this many times farther apart than their knuckles: the fingers
// open in a V. Two fingers held together keep their tips about as far apart as their knuckles (a finger's
// width, which can be over kTipSpacing).
constexpr double kVeeOpening = 1.2;

struct FingerJoints {
  Joint tip;
  Joint pip;
  Joint mcp;
  double minLength;  // shortest tip-to-knuckle length, in palms, that can count as up
};

// Index, middle, ring, little. The little finger is shorter and gets a lower minimum.
constexpr std::array<FingerJoints, 4> kFingers{{
    {Joint::indexTip, Joint::indexPIP, Joint::indexMCP, 0.55},
    {Joint::middleTip, Joint::middlePIP, Joint::middleMCP, 0.55},
    {Joint::ringTip, Joint::ringPIP, Joint::ringMCP, 0.55},
    {Joint::littleTip, Joint::littlePIP, Joint::littleMCP, 0.42},
}};

double distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// One hand's joints in image units: x is scaled by the aspect so that both axes are in image heights and a
// distance means the same in every direction.
class Joints {
 public:
  Joints(const JointMap& map, double aspect) : map_(map), aspect_(aspect) {}

  [[nodiscard]] std::optional<Point> point(Joint joint) const {
    const auto& found = map_[static_cast<std::size_t>(joint)];
    if (!found || !(found->confidence > kConfidence)) return std::nullopt;
    return Point{found->x * aspect_, found->y};
  }

 private:
  const JointMap& map_;
  double aspect_;
};

// The wrist, middle knuckle and palm length that every other rule is measured against.
struct Frame {
  Point wrist;
  double palm = 0;
};

std::optional<Frame> frameOf(const Joints& joints) {
  const auto wrist = joints.point(Joint::wrist);
  const auto middleKnuckle = joints.point(Joint::middleMCP);
  if (!wrist || !middleKnuckle) return std::nullopt;
  const double palm = distance(*wrist, *middleKnuckle);
  // Refuses a NaN palm (from NaN coordinates) and an infinite one too: hypot gives infinity when one side
  // is infinite even if the other is NaN, which would let a wrist at (inf, NaN) through.
  if (!(palm >= kSmallestPalm) || !std::isfinite(palm)) return std::nullopt;
  return Frame{*wrist, palm};
}

HandReader::Finger fingerState(const Joints& joints, const Frame& frame, const FingerJoints& finger) {
  const auto tip = joints.point(finger.tip);
  const auto pip = joints.point(finger.pip);
  const auto mcp = joints.point(finger.mcp);
  if (!tip || !pip || !mcp) return HandReader::Unclear{};
  const double reach = distance(frame.wrist, *tip);
  const double base = distance(frame.wrist, *pip);
  const double length = distance(*tip, *mcp);
  if (reach > kExtension * base && length > finger.minLength * frame.palm) {
    // Extended, but pointing sideways or down is not up.
    if (tip->y > mcp->y) return HandReader::Up{*tip};
    return HandReader::Unclear{};
  }
  // Folded: the tip is near its knuckle, or has come back past the middle joint toward the wrist.
  if (length < kCurlLength * frame.palm || reach < base) return HandReader::Curled{};
  return HandReader::Unclear{};
}

// Thumb and index tips touching, as in an OK sign. Needs the joint before each tip; without them no ring
// can be seen.
bool pinches(const Joints& joints, const Frame& frame, Point thumbTip, Point indexTip) {
  if (!(distance(thumbTip, indexTip) < kPinchDistance * frame.palm)) return false;
  const auto thumbJoint = joints.point(Joint::thumbIP);
  const auto indexJoint = joints.point(Joint::indexDIP);
  if (!thumbJoint || !indexJoint) return false;
  const Point thumb{thumbTip.x - thumbJoint->x, thumbTip.y - thumbJoint->y};
  const Point index{indexTip.x - indexJoint->x, indexTip.y - indexJoint->y};
  const double lengths = std::hypot(thumb.x, thumb.y) * std::hypot(index.x, index.y);
  return lengths > 0 && thumb.x * index.x + thumb.y * index.y < kPinchFacing * lengths;
}

// `tips` are the four fingertips of the up fingers, index first.
std::optional<Pose> openPalm(const Joints& joints, const Frame& frame, const std::array<Point, 4>& tips) {
  for (std::size_t i = 0; i + 1 < tips.size(); ++i) {
    if (distance(tips[i], tips[i + 1]) < kTipSpacing * frame.palm) return std::nullopt;
  }
  const auto thumbTip = joints.point(Joint::thumbTip);
  const auto indexKnuckle = joints.point(Joint::indexMCP);
  const auto littleKnuckle = joints.point(Joint::littleMCP);
  if (!thumbTip || !indexKnuckle || !littleKnuckle) return std::nullopt;
  // Tucked against the index knuckle, or folded across the palm toward the little finger: no pose.
  if (!(distance(*thumbTip, *indexKnuckle) > kThumbSpread * frame.palm)) return std::nullopt;
  if (!(distance(*thumbTip, *littleKnuckle) > distance(*indexKnuckle, *littleKnuckle))) return std::nullopt;
  if (pinches(joints, frame, *thumbTip, tips[0])) return std::nullopt;
  return Pose::openPalm;
}

std::optional<Pose> thumbPose(const Joints& joints, const Frame& frame) {
  const auto tip = joints.point(Joint::thumbTip);
  const auto mp = joints.point(Joint::thumbMP);
  if (!tip || !mp) return std::nullopt;
  const double dx = tip->x - mp->x;
  const double dy = tip->y - mp->y;
  if (!(std::hypot(dx, dy) > kThumbLength * frame.palm) || !(std::abs(dx) < std::abs(dy)))
    return std::nullopt;

  double top = -std::numeric_limits<double>::infinity();
  double bottom = std::numeric_limits<double>::infinity();
  for (const auto& finger : kFingers) {
    for (const Joint joint : {finger.tip, finger.pip, finger.mcp}) {
      if (const auto p = joints.point(joint)) {
        top = std::max(top, p->y);
        bottom = std::min(bottom, p->y);
      }
    }
  }
  if (dy > 0 && tip->y > top + kThumbClearance * frame.palm) return Pose::thumbsUp;
  if (dy < 0 && tip->y < bottom - kThumbClearance * frame.palm) return Pose::thumbsDown;
  return std::nullopt;
}

std::optional<Pose> peace(const Joints& joints, const Frame& frame, Point indexTip, Point middleTip) {
  const double tips = distance(indexTip, middleTip);
  if (!(tips >= kTipSpacing * frame.palm)) return std::nullopt;
  // Both knuckles are there: an up finger has all its joints.
  const auto indexKnuckle = joints.point(Joint::indexMCP);
  const auto middleKnuckle = joints.point(Joint::middleMCP);
  if (!indexKnuckle || !middleKnuckle) return std::nullopt;
  if (!(tips >= kVeeOpening * distance(*indexKnuckle, *middleKnuckle))) return std::nullopt;
  return Pose::peace;
}

// The four finger patterns are mutually exclusive; any other pattern, or any unclear finger, is no pose.
std::optional<Pose> classify(const Joints& joints, const Frame& frame,
                             const std::array<HandReader::Finger, 4>& f) {
  const auto up = [&](std::size_t i) { return std::get_if<HandReader::Up>(&f[i]); };
  const auto curled = [&](std::size_t i) { return std::holds_alternative<HandReader::Curled>(f[i]); };

  if (up(0) && up(1) && up(2) && up(3)) {
    return openPalm(joints, frame, {up(0)->tip, up(1)->tip, up(2)->tip, up(3)->tip});
  }
  if (up(0) && up(1) && curled(2) && curled(3)) return peace(joints, frame, up(0)->tip, up(1)->tip);
  if (up(0) && curled(1) && curled(2) && up(3)) return Pose::horns;
  if (curled(0) && curled(1) && curled(2) && curled(3)) return thumbPose(joints, frame);
  return std::nullopt;
}

bool usableAspect(double aspect) {
  return std::isfinite(aspect) && aspect > 0;
}

}  // namespace

std::optional<HandReading> HandReader::read(const HandObservation& hand, double aspect) {
  if (!hand.joints || !usableAspect(aspect)) return std::nullopt;
  const Joints joints(*hand.joints, aspect);
  const auto frame = frameOf(joints);
  if (!frame) return std::nullopt;

  std::array<Finger, 4> fingers;
  for (std::size_t i = 0; i < kFingers.size(); ++i) fingers[i] = fingerState(joints, *frame, kFingers[i]);

  HandReading reading;
  reading.pose = classify(joints, *frame, fingers);
  // The detector's verdict on the image as captured; no mirroring here.
  reading.side = hand.chirality;
  reading.wrist = frame->wrist;
  reading.palm = frame->palm;
  return reading;
}

HandReader::Finger HandReader::finger(const HandObservation& hand, double aspect, LongFinger which) {
  if (!hand.joints || !usableAspect(aspect)) return Unclear{};
  const Joints joints(*hand.joints, aspect);
  const auto frame = frameOf(joints);
  if (!frame) return Unclear{};
  return fingerState(joints, *frame, kFingers[static_cast<std::size_t>(which)]);
}

}  // namespace gestly::recognition
