// Gestures of the user's own: a pose recorded in a few short takes, kept as the palm-normalised shapes of
// the recorded frames, and recognised again by its distance to the nearest of them.
//
// Plain values and pure functions, no state beyond what the caller hands in: `OwnGestureMatcher` owns a
// copy of its gestures and is const after construction, so it may be read from any thread; the frame
// analysis builds one when the watch request's own gestures change and consults it on the camera queue for
// each hand that shows none of the five poses. Nothing of the camera image is kept: a shape is a few hundred
// numbers derived from the 21 joints.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "recognition/hand_observation.h"
#include "recognition/hand_reading.h"
#include "recognition/pose.h"

namespace gestly::recognition {

// The distance, in palm lengths, of every pair of joints, then the height of every joint above the wrist in
// palm lengths, weighted. The distances do not change when the hand turns or is mirrored (left or right
// hand), so a pose held a little tilted is still itself; the heights tell a thumb up from a thumb down,
// which the distances alone cannot.
inline constexpr std::size_t kOwnPairCount = kJointCount * (kJointCount - 1) / 2;
inline constexpr std::size_t kOwnFeatureCount = kOwnPairCount + kJointCount - 1;

struct OwnShape {
  std::array<float, kOwnFeatureCount> features{};

  // Absent unless all 21 joints are recognised, the palm has a length and `aspect` is a positive number.
  static std::optional<OwnShape> of(const HandObservation& hand, double aspect);
  friend bool operator==(const OwnShape&, const OwnShape&) = default;
};

// The distance between two shapes: the root mean square of their feature differences, so in palm lengths.
double ownDistance(const OwnShape& a, const OwnShape& b);

// A shape within a gesture's threshold of one of its templates matches the gesture. One threshold cannot
// serve both a person who repeats a pose exactly and one whose pose varies, so each gesture takes its own
// from its takes: the spread times kOwnSpreadFactor, kept between kOwnMinThreshold and kOwnMaxThreshold.
// The factor was tuned on the asl-alphabet landmark set (figures in bench/own_gesture.md).
inline constexpr double kOwnSpreadFactor = 2.0;
inline constexpr double kOwnMinThreshold = 0.05;
inline constexpr double kOwnMaxThreshold = 0.2;
double ownThreshold(double spread, double factor = kOwnSpreadFactor);

struct OwnGesture {
  std::vector<OwnShape> templates;
  // How far apart the takes lie: for each template, the distance to the nearest template of another take,
  // and of those the median. Zero with fewer than two takes that give a shape.
  double spread = 0;
  double threshold = kOwnMinThreshold;
  friend bool operator==(const OwnGesture&, const OwnGesture&) = default;
};

// The gesture recorded in `takes` (each the frames of one take, in the order seen). Its templates are
// every frame that gives a shape and that the reader does not read as one of the five poses, which always
// win; its spread and threshold come from those templates.
OwnGesture makeOwnGesture(const std::vector<std::vector<HandObservation>>& takes, double aspect);
// The two halves of that. The shapes of each take, in order, of the frames that give one and that the
// reader does not read as one of the five poses; and the gesture of shapes so taken (one list per take),
// which is how a stored gesture gets back its spread and threshold.
std::vector<std::vector<OwnShape>> ownTakeShapes(const std::vector<std::vector<HandObservation>>& takes,
                                                 double aspect);
OwnGesture makeOwnGesture(const std::vector<std::vector<OwnShape>>& takeShapes);

struct OwnMatch {
  std::size_t gesture = 0;  // index into the matcher's gestures
  double distance = 0;      // to the nearest template of that gesture
  friend bool operator==(const OwnMatch&, const OwnMatch&) = default;
};

class OwnGestureMatcher {
 public:
  OwnGestureMatcher() = default;
  explicit OwnGestureMatcher(std::vector<OwnGesture> gestures) : gestures_(std::move(gestures)) {}

  [[nodiscard]] const std::vector<OwnGesture>& gestures() const { return gestures_; }

  // The gesture with the nearest template, when that is within the gesture's threshold.
  [[nodiscard]] std::optional<OwnMatch> match(const OwnShape& shape) const;
  // For a detected hand and the reader's `reading` of it: absent when there is no reading or it shows one
  // of the five poses (a built-in pose is never an own gesture), or when no gesture is near enough.
  [[nodiscard]] std::optional<OwnMatch> match(const HandObservation& hand, double aspect,
                                              const std::optional<HandReading>& reading) const;
  // The same, reading the hand itself.
  [[nodiscard]] std::optional<OwnMatch> match(const HandObservation& hand, double aspect) const;

 private:
  std::vector<OwnGesture> gestures_;
};

// Why a newly recorded gesture is too close to something the user already has. More than this share of
// the recorded frames (of those the reader gives a reading for) read as a built-in pose, or of its
// templates within another gesture's, is a collision.
inline constexpr double kOwnCollisionShare = 0.2;

struct OwnCollision {
  std::optional<Pose> pose;            // the built-in pose the takes read as, or
  std::optional<std::size_t> gesture;  // the index of the own gesture they are too close to
  double share = 0;                    // of the recorded frames
  friend bool operator==(const OwnCollision&, const OwnCollision&) = default;
};

// Every collision of the gesture recorded in `takes` with the five poses and with `others`. A gesture
// collides with another when more than a fifth of either's frames fall within the other's templates
// (measured both ways, since one may be far broader than the other). Built-in poses come first, in
// declared order, then own gestures in index order.
std::vector<OwnCollision> ownCollisions(const std::vector<std::vector<HandObservation>>& takes, double aspect,
                                        const OwnGesture& recorded, const std::vector<OwnGesture>& others);

}  // namespace gestly::recognition
