#include "recognition/own_gesture.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "recognition/hand_reader.h"

namespace gestly::recognition {
namespace {

// The same rule as the reader's: a joint at or below this confidence is not recognised.
constexpr float kConfidence = 0.4F;
// How much a joint's height above the wrist counts against a joint-to-joint distance. The heights are
// what tell a pose from itself turned over; too much weight and a hand held a little tilted no longer
// matches its own takes. 0.5 and 2 do as well on the asl-alphabet set; 2 loses recall on asl-digits and
// 0.5 fires more often on keypoint (bench/own_gesture.md).
constexpr double kHeightWeight = 1.0;

bool usableAspect(double aspect) {
  return std::isfinite(aspect) && aspect > 0;
}

// The sum of squared feature differences, or some value of at least `limit` once the sum reaches it.
double squaredDistance(const OwnShape& a, const OwnShape& b, double limit) {
  double sum = 0;
  for (std::size_t i = 0; i < kOwnFeatureCount && sum < limit; ++i) {
    const double d = static_cast<double>(a.features[i]) - static_cast<double>(b.features[i]);
    sum += d * d;
  }
  return sum;
}

double rootMean(double squaredSum) {
  return std::sqrt(squaredSum / static_cast<double>(kOwnFeatureCount));
}

// The distance from `shape` to the nearest template of `gesture`; giving up on a template as soon as it is
// farther than the best so far keeps a reading well within the camera queue's budget.
double nearest(const OwnShape& shape, const OwnGesture& gesture) {
  double best = std::numeric_limits<double>::infinity();
  for (const auto& candidate : gesture.templates)
    best = std::min(best, squaredDistance(shape, candidate, best));
  return rootMean(best);
}

// The share of `shapes` within `other`'s threshold of its templates.
double shareWithin(const std::vector<OwnShape>& shapes, const OwnGesture& other) {
  if (shapes.empty()) return 0;
  const auto inside = std::count_if(shapes.begin(), shapes.end(), [&](const OwnShape& shape) {
    return nearest(shape, other) <= other.threshold;
  });
  return static_cast<double>(inside) / static_cast<double>(shapes.size());
}

}  // namespace

std::optional<OwnShape> OwnShape::of(const HandObservation& hand, double aspect) {
  if (!hand.joints || !usableAspect(aspect)) return std::nullopt;
  std::array<Point, kJointCount> points;
  for (std::size_t j = 0; j < kJointCount; ++j) {
    const auto& joint = (*hand.joints)[j];
    if (!joint || !(joint->confidence > kConfidence)) return std::nullopt;
    points[j] = {joint->x * aspect, joint->y};
  }
  const Point wrist = points[static_cast<std::size_t>(Joint::wrist)];
  const Point knuckle = points[static_cast<std::size_t>(Joint::middleMCP)];
  const double palm = std::hypot(knuckle.x - wrist.x, knuckle.y - wrist.y);
  if (!(palm > 0) || !std::isfinite(palm)) return std::nullopt;

  OwnShape shape;
  std::size_t f = 0;
  for (std::size_t a = 0; a < kJointCount; ++a) {
    for (std::size_t b = a + 1; b < kJointCount; ++b) {
      shape.features[f++] =
          static_cast<float>(std::hypot(points[a].x - points[b].x, points[a].y - points[b].y) / palm);
    }
  }
  for (std::size_t j = 1; j < kJointCount; ++j) {
    shape.features[f++] = static_cast<float>(kHeightWeight * (points[j].y - wrist.y) / palm);
  }
  // NaN or infinite coordinates would make every distance to this shape meaningless.
  if (!std::all_of(shape.features.begin(), shape.features.end(), [](float v) { return std::isfinite(v); }))
    return std::nullopt;
  return shape;
}

double ownDistance(const OwnShape& a, const OwnShape& b) {
  return rootMean(squaredDistance(a, b, std::numeric_limits<double>::infinity()));
}

double ownThreshold(double spread, double factor) {
  return std::clamp(factor * spread, kOwnMinThreshold, kOwnMaxThreshold);
}

std::vector<std::vector<OwnShape>> ownTakeShapes(const std::vector<std::vector<HandObservation>>& takes,
                                                 double aspect) {
  std::vector<std::vector<OwnShape>> shapes;
  for (const auto& take : takes) {
    auto& taken = shapes.emplace_back();
    for (const auto& hand : take) {
      const auto reading = HandReader::read(hand, aspect);
      if (!reading || reading->pose) continue;
      if (auto shape = OwnShape::of(hand, aspect)) taken.push_back(*shape);
    }
  }
  return shapes;
}

OwnGesture makeOwnGesture(const std::vector<std::vector<OwnShape>>& takeShapes) {
  std::vector<OwnGesture> perTake;
  perTake.reserve(takeShapes.size());
  for (const auto& shapes : takeShapes) perTake.push_back(OwnGesture{shapes});
  OwnGesture gesture;
  std::vector<double> nearestOther;
  for (std::size_t t = 0; t < perTake.size(); ++t) {
    for (const auto& shape : perTake[t].templates) {
      double best = std::numeric_limits<double>::infinity();
      for (std::size_t o = 0; o < perTake.size(); ++o) {
        if (o != t && !perTake[o].templates.empty()) best = std::min(best, nearest(shape, perTake[o]));
      }
      if (std::isfinite(best)) nearestOther.push_back(best);
      gesture.templates.push_back(shape);
    }
  }
  if (!nearestOther.empty()) {
    const auto middle = nearestOther.begin() + static_cast<std::ptrdiff_t>(nearestOther.size() / 2);
    std::nth_element(nearestOther.begin(), middle, nearestOther.end());
    gesture.spread = *middle;
  }
  gesture.threshold = ownThreshold(gesture.spread);
  return gesture;
}

OwnGesture makeOwnGesture(const std::vector<std::vector<HandObservation>>& takes, double aspect) {
  return makeOwnGesture(ownTakeShapes(takes, aspect));
}

std::optional<OwnMatch> OwnGestureMatcher::match(const OwnShape& shape) const {
  std::optional<OwnMatch> best;
  for (std::size_t g = 0; g < gestures_.size(); ++g) {
    const double distance = nearest(shape, gestures_[g]);
    if (distance <= gestures_[g].threshold && (!best || distance < best->distance))
      best = OwnMatch{g, distance};
  }
  return best;
}

std::optional<OwnMatch> OwnGestureMatcher::match(const HandObservation& hand, double aspect,
                                                 const std::optional<HandReading>& reading) const {
  if (!reading || reading->pose || gestures_.empty()) return std::nullopt;
  const auto shape = OwnShape::of(hand, aspect);
  if (!shape) return std::nullopt;
  return match(*shape);
}

std::optional<OwnMatch> OwnGestureMatcher::match(const HandObservation& hand, double aspect) const {
  return match(hand, aspect, HandReader::read(hand, aspect));
}

std::vector<OwnCollision> ownCollisions(const std::vector<std::vector<HandObservation>>& takes, double aspect,
                                        const OwnGesture& recorded, const std::vector<OwnGesture>& others) {
  std::array<std::size_t, allPoses.size()> posed{};
  std::size_t frames = 0;
  for (const auto& take : takes) {
    for (const auto& hand : take) {
      const auto reading = HandReader::read(hand, aspect);
      if (!reading) continue;
      ++frames;
      if (reading->pose) ++posed[static_cast<std::size_t>(*reading->pose)];
    }
  }
  std::vector<OwnCollision> collisions;
  for (const Pose pose : allPoses) {
    const double share = frames == 0 ? 0.0
                                     : static_cast<double>(posed[static_cast<std::size_t>(pose)]) /
                                           static_cast<double>(frames);
    if (share > kOwnCollisionShare) collisions.push_back({pose, std::nullopt, share});
  }
  for (std::size_t g = 0; g < others.size(); ++g) {
    const double share =
        std::max(shareWithin(recorded.templates, others[g]), shareWithin(others[g].templates, recorded));
    if (share > kOwnCollisionShare) collisions.push_back({std::nullopt, g, share});
  }
  return collisions;
}

}  // namespace gestly::recognition
