// The rotated square region in which the landmark model looks for one hand, and the mappings between
// that region, the palm detector's output, the landmark model's output and the frame.
//
// Pure functions on plain values, used by the hand tracker on the camera queue. Coordinates are
// normalised to the frame (0..1) with y growing downward; angles are radians, clockwise on screen.
#pragma once

#include <array>
#include <optional>

#include "handpose/palm_detection.h"
#include "recognition/hand_observation.h"

namespace gestly::handpose {

inline constexpr int kLandmarkInputSize = 224;
inline constexpr int kLandmarkCount = 21;
inline constexpr float kPresenceThreshold = 0.5f;
// Handedness closer than this to an even chance gives no side.
inline constexpr float kHandednessMargin = 0.1f;

struct HandRegion {
  double xCenter = 0;
  double yCenter = 0;
  double width = 0;   // fraction of the frame's width
  double height = 0;  // fraction of the frame's height
  double rotation = 0;
};

struct Landmark {
  double x = 0;
  double y = 0;
};
using Landmarks = std::array<Landmark, kLandmarkCount>;

// Wraps an angle into [-pi, pi).
double normalizeRadians(double angle);

// The angle that turns the vector from `start` to `end` (normalised points of a width x height frame)
// to point straight up.
double uprightRotation(Landmark start, Landmark end, int width, int height);

// Shifts a region along its own axes (by fractions of its size), then makes it a square of `scale`
// times its longer side, in pixels.
HandRegion transformRegion(HandRegion region, double shiftX, double shiftY, double scale, int width,
                           int height);

// The region around a palm found by the detector (already mapped to frame coordinates).
HandRegion regionFromPalm(const PalmDetection& palm, int width, int height);

// The region in which to look for the same hand in the next frame, from this frame's landmarks.
HandRegion regionFromLandmarks(const Landmarks& landmarks, int width, int height);

// Overlap of two regions as axis-aligned boxes (rotation ignored).
double regionOverlap(const HandRegion& a, const HandRegion& b);

// Maps landmark-model output (x, y in 0..1 of the crop) back to the frame.
Landmark projectFromRegion(Landmark inCrop, const HandRegion& region);

// The side of the person's hand, from the model's handedness output, which is the probability of a
// left hand in a mirrored image. Frames here are as captured, so the labels swap.
recognition::Side chiralityFromHandedness(float handedness);

// The hand observation for landmarks in the frame (y down) with the hand's presence probability: y is
// flipped to grow upward, and joints outside the frame get confidence 0.
recognition::HandObservation observationFromLandmarks(const Landmarks& landmarks, float presence,
                                                      float handedness);

}  // namespace gestly::handpose
