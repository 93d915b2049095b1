/*
 * Checks the arithmetic around the palm model on hand-made numbers, with no model loaded: laying
 * out the anchor grid, decoding raw output against it, merging overlapping boxes and undoing the
 * letterbox. Raw rows, logits and anchors share one index, so the decoding tests fill the row of
 * the anchor they expect to move. Coordinates are fractions of the input side, which is 192 pixels
 * here (24 cells of stride 8).
 */
#include "handpose/palm_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace gestly::handpose {
namespace {

// Absolute, in fractions of the input side: about 0.002 of a pixel at 192 pixels.
constexpr float kTolerance = 1e-5f;

TEST(PalmAnchors, CoverBothGridsRowByRowWithTwoOrSixPerCell) {
  const auto anchors = makePalmAnchors();
  // 24 * 24 * 2 = 1152 from the first grid plus 12 * 12 * 6 = 864 from the second.
  ASSERT_EQ(anchors.size(), 2016u);
  // Stride 8: 24x24 cells, two anchors each.
  EXPECT_NEAR(anchors[0].x, 0.5f / 24, kTolerance);
  EXPECT_NEAR(anchors[1].x, 0.5f / 24, kTolerance);
  EXPECT_NEAR(anchors[2].x, 1.5f / 24, kTolerance);
  // One row of the first grid is 24 cells of two anchors, so index 48 is the first anchor of the
  // second row.
  EXPECT_NEAR(anchors[2 * 24].y, 1.5f / 24, kTolerance);
  // Stride 16: 12x12 cells, six anchors each, starting after the 1152 of the first grid.
  EXPECT_NEAR(anchors[1152].x, 0.5f / 12, kTolerance);
  // 1152 to 1157 are the six anchors of the first cell; 1158 opens the next one.
  EXPECT_NEAR(anchors[1157].x, 0.5f / 12, kTolerance);
  EXPECT_NEAR(anchors[1158].x, 1.5f / 12, kTolerance);
  EXPECT_NEAR(anchors[2015].x, 11.5f / 12, kTolerance);
  EXPECT_NEAR(anchors[2015].y, 11.5f / 12, kTolerance);
}

// Starts out as "no palm anywhere": a logit of -50 scores about 2e-22, so only the rows a test
// raises can pass the threshold.
struct RawOutput {
  std::vector<float> raw = std::vector<float>(2016 * 18, 0.0f);
  std::vector<float> logits = std::vector<float>(2016, -50.0f);
  // A row is 18 floats: centre x, centre y, width, height, then x and y of seven keypoints.
  float* row(std::size_t i) { return raw.data() + i * 18; }
};

TEST(PalmDecoding, OffsetsBoxAndKeypointsFromTheAnchorInInputPixels) {
  const auto anchors = makePalmAnchors();
  RawOutput out;
  // (1160 - 1152) / 6 gives cell 1 of the first row, so the anchor lies at x = 1.5 / 12 and y =
  // 0.5 / 12.
  const std::size_t i = 1160;  // a stride-16 anchor
  float* r = out.row(i);
  // Raw values are pixels of the input: 19.2 / 192 = 0.1.
  r[0] = 19.2f;    // +0.1
  r[1] = -9.6f;    // -0.05
  r[2] = 38.4f;    // width 0.2
  r[3] = 57.6f;    // height 0.3
  r[4] = 0;        // keypoint 0 at the anchor
  r[5] = 96;       // +0.5 down
  // Keypoint k has its y at 4 + 2k + 1, which is 17 for k = 6.
  r[17] = -19.2f;  // keypoint 6 y -0.1
  out.logits[i] = 2.0f;
  std::vector<PalmDetection> found;
  decodePalms(out.raw, out.logits, anchors, 0.5f, found);
  ASSERT_EQ(found.size(), 1u);
  const PalmDetection& d = found[0];
  const Anchor a = anchors[i];
  EXPECT_NEAR(d.xmin, a.x + 0.1f - 0.1f, kTolerance);
  EXPECT_NEAR(d.xmax, a.x + 0.1f + 0.1f, kTolerance);
  // The edge is the centre less half the height, about 0.042 - 0.05 - 0.15 = -0.158. A box may
  // reach outside the input and must not be clamped.
  EXPECT_NEAR(d.ymin, a.y - 0.05f - 0.15f, kTolerance);
  EXPECT_NEAR(d.ymax, a.y - 0.05f + 0.15f, kTolerance);
  EXPECT_NEAR(d.keypoints[0].x, a.x, kTolerance);
  EXPECT_NEAR(d.keypoints[0].y, a.y + 0.5f, kTolerance);
  EXPECT_NEAR(d.keypoints[6].y, a.y - 0.1f, kTolerance);
  EXPECT_NEAR(d.score, 1.0f / (1.0f + std::exp(-2.0f)), kTolerance);
}

TEST(PalmDecoding, KeepsScoresFromTheThresholdUpAndDropsBrokenBoxes) {
  const auto anchors = makePalmAnchors();
  RawOutput out;
  // Gives all six rows a valid size, so each is kept or dropped only for what is set on it below.
  for (std::size_t i = 0; i < 6; ++i) {
    out.row(i)[2] = 10;
    out.row(i)[3] = 10;
  }
  out.logits[0] = 0.0f;    // exactly 0.5: kept
  out.logits[1] = -0.01f;  // just under: dropped
  out.logits[2] = 1e9f;    // clipped to 100: kept with score 1
  out.logits[3] = 3.0f;
  out.row(3)[2] = -1;  // negative width: dropped
  out.logits[4] = 3.0f;
  // Comparisons with NaN are false, so a check of the form "drop if height <= 0" would let this
  // row through.
  out.row(4)[3] = std::numeric_limits<float>::quiet_NaN();
  out.logits[5] = std::numeric_limits<float>::quiet_NaN();
  std::vector<PalmDetection> found;
  decodePalms(out.raw, out.logits, anchors, 0.5f, found);
  ASSERT_EQ(found.size(), 2u);
  // Rows 0 and 2 survive, in anchor order.
  EXPECT_FLOAT_EQ(found[0].score, 0.5f);
  EXPECT_FLOAT_EQ(found[1].score, 1.0f);
}

PalmDetection box(float xmin, float ymin, float xmax, float ymax, float score) {
  PalmDetection d{xmin, ymin, xmax, ymax, {}, score};
  // Ties the keypoints to the box's edges, so a blended keypoint can be compared with the blended
  // xmin.
  for (auto& k : d.keypoints) k = {xmin, ymax};
  return d;
}

TEST(WeightedSuppression, BlendsOverlappingBoxesByScoreAndKeepsTheBestScore) {
  std::vector<PalmDetection> in{box(0.1f, 0.1f, 0.3f, 0.3f, 0.6f), box(0.0f, 0.0f, 0.2f, 0.2f, 0.9f),
                                box(0.12f, 0.1f, 0.32f, 0.3f, 0.8f)};
  // The first and third overlap (IoU about 0.82), the second overlaps neither enough (IoU 0.14, 0.1).
  std::vector<PalmDetection> out, scratch;
  weightedSuppression(in, 0.3f, out, scratch);
  ASSERT_EQ(out.size(), 2u);
  // The best score comes first, although that box was second in the input.
  EXPECT_FLOAT_EQ(out[0].score, 0.9f);
  EXPECT_FLOAT_EQ(out[0].xmin, 0.0f);
  EXPECT_FLOAT_EQ(out[1].score, 0.8f);
  // Weighted by score: (0.096 + 0.06) / 1.4 = 0.111. The score itself is not averaged but stays at
  // the best, 0.8.
  EXPECT_NEAR(out[1].xmin, (0.12f * 0.8f + 0.1f * 0.6f) / 1.4f, kTolerance);
  EXPECT_NEAR(out[1].xmax, (0.32f * 0.8f + 0.3f * 0.6f) / 1.4f, kTolerance);
  EXPECT_NEAR(out[1].keypoints[3].x, out[1].xmin, kTolerance);
}

TEST(WeightedSuppression, OverlapExactlyAtTheThresholdDoesNotSuppress) {
  // Two unit-height boxes sharing half their width: IoU = 0.5 / 1.5 = 1/3.
  std::vector<PalmDetection> in{box(0.0f, 0.0f, 0.5f, 0.5f, 0.9f), box(0.25f, 0.0f, 0.75f, 0.5f, 0.8f)};
  // Copied before the first call, so the second run starts from the same boxes whatever that call
  // does to its input.
  std::vector<PalmDetection> again{in};
  std::vector<PalmDetection> out, scratch;
  weightedSuppression(in, 1.0f / 3.0f, out, scratch);
  EXPECT_EQ(out.size(), 2u);
  weightedSuppression(again, 0.3f, out, scratch);
  EXPECT_EQ(out.size(), 1u);
}

TEST(WeightedSuppression, KeepsDegenerateBoxesWithoutLooping) {
  // With no area the union is 0 and IoU has no meaningful value. Even identical boxes must then
  // both come out, and the call must end.
  std::vector<PalmDetection> in{box(0.2f, 0.2f, 0.2f, 0.2f, 0.9f), box(0.2f, 0.2f, 0.2f, 0.2f, 0.7f)};
  std::vector<PalmDetection> out, scratch;
  weightedSuppression(in, 0.3f, out, scratch);
  EXPECT_EQ(out.size(), 2u);
}

TEST(Letterbox, PadsTheShortSideAndRemovalMapsBackToTheFrame) {
  // Padded to a 640 square: 160 spare rows, 80 above and 80 below, and 80 / 640 = 0.125.
  const Letterbox wide = letterboxFor(640, 480);
  EXPECT_FLOAT_EQ(wide.top, 0.125f);
  EXPECT_FLOAT_EQ(wide.bottom, 0.125f);
  EXPECT_FLOAT_EQ(wide.left, 0.0f);
  const Letterbox tall = letterboxFor(200, 400);
  EXPECT_FLOAT_EQ(tall.left, 0.25f);
  EXPECT_FLOAT_EQ(tall.top, 0.0f);

  PalmDetection d = box(0.25f, 0.125f, 0.5f, 0.5f, 1);
  d.keypoints[1] = {0.75f, 0.875f};
  // The picture fills 0.75 of the height, so y becomes (y - 0.125) / 0.75: 0.125 gives 0, 0.5
  // gives 0.5 and 0.875 gives 1. x has no padding and stays.
  const PalmDetection r = removeLetterbox(d, wide);
  EXPECT_NEAR(r.xmin, 0.25f, kTolerance);
  EXPECT_NEAR(r.ymin, 0.0f, kTolerance);
  EXPECT_NEAR(r.ymax, 0.5f, kTolerance);
  EXPECT_NEAR(r.keypoints[1].x, 0.75f, kTolerance);
  EXPECT_NEAR(r.keypoints[1].y, 1.0f, kTolerance);
}

}  // namespace
}  // namespace gestly::handpose
