// The arithmetic around the palm detector: its anchors, the decoding of its raw output, weighted
// non-maximum suppression and the removal of the letterbox that squares the frame for it.
//
// Pure functions on plain values, used by the hand tracker on the camera queue. Coordinates are
// normalised (0..1) with y growing downward, as the models see images.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace gestly::handpose {

inline constexpr int kPalmInputSize = 192;
inline constexpr int kPalmAnchorCount = 2016;
inline constexpr int kPalmValuesPerAnchor = 18;  // box x, y, w, h, then 7 keypoints as x, y
inline constexpr int kPalmKeypointCount = 7;
inline constexpr float kPalmMinScore = 0.5f;
inline constexpr float kPalmSuppressionIoU = 0.3f;

struct Anchor {
  float x = 0;
  float y = 0;
};

struct Point2 {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point2&, const Point2&) = default;
};

// One palm: an axis-aligned box and seven keypoints (0 is the wrist centre, 2 the middle-finger knuckle).
struct PalmDetection {
  float xmin = 0;
  float ymin = 0;
  float xmax = 0;
  float ymax = 0;
  std::array<Point2, kPalmKeypointCount> keypoints{};
  float score = 0;
};

// The 2016 anchor centres of the 192x192 detector, in its output order (strides 8, 16, 16, 16; two
// anchors per cell; row by row).
std::vector<Anchor> makePalmAnchors();

// Decodes every anchor whose score reaches `minScore` into `out` (cleared first). `raw` holds
// anchors.size() rows of 18 values, `logits` one score logit per anchor. Boxes of negative or NaN size
// are dropped.
void decodePalms(std::span<const float> raw, std::span<const float> logits, std::span<const Anchor> anchors,
                 float minScore, std::vector<PalmDetection>& out);

float intersectionOverUnion(const PalmDetection& a, const PalmDetection& b);

// Weighted non-maximum suppression: consumes `detections` (left empty) and writes to `out`, best
// first, one score-weighted blend per cluster of boxes overlapping the cluster's best by more than
// `threshold` IoU; each blend keeps its best member's score. `scratch` avoids allocating per frame.
void weightedSuppression(std::vector<PalmDetection>& detections, float threshold,
                         std::vector<PalmDetection>& out, std::vector<PalmDetection>& scratch);

// The padding, as fractions of the square, that centres a width x height frame in the square input.
struct Letterbox {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
};
Letterbox letterboxFor(int width, int height);

// Maps a detection from the letterboxed square back to the frame's own normalised coordinates.
PalmDetection removeLetterbox(const PalmDetection& detection, const Letterbox& box);

}  // namespace gestly::handpose
