/*
 * Turns the palm detector's raw numbers into a short list of palms. The decoder pairs each output
 * row with the anchor of the same index, so anchor order must match the model's; suppression then
 * blends overlapping candidates, and the letterbox functions undo the padding that squared the
 * frame. Nothing is kept between calls: results go to the caller's vectors, which are cleared but
 * keep their capacity.
 */
#include "handpose/palm_detection.h"

#include <algorithm>
#include <cmath>

namespace gestly::handpose {

// With a 192 input, stride 8 gives 24 x 24 cells x 2 = 1152 anchors and stride 16 gives 12 x 12 x
// 6 = 864, together the 2016 reserved. The first centre is 0.5 / 24, about 0.021, on both axes.
std::vector<Anchor> makePalmAnchors() {
  // Layers of equal stride are merged: stride 8 has 2 anchors per cell, the three stride-16 layers 6.
  struct Layer {
    int stride;
    int perCell;
  };
  constexpr std::array<Layer, 2> layers{{{8, 2}, {16, 6}}};
  std::vector<Anchor> anchors;
  anchors.reserve(kPalmAnchorCount);
  for (const Layer& layer : layers) {
    const int cells = (kPalmInputSize + layer.stride - 1) / layer.stride;
    for (int y = 0; y < cells; ++y) {
      for (int x = 0; x < cells; ++x) {
        const Anchor anchor{(static_cast<float>(x) + 0.5f) / static_cast<float>(cells),
                            (static_cast<float>(y) + 0.5f) / static_cast<float>(cells)};
        for (int i = 0; i < layer.perCell; ++i) anchors.push_back(anchor);
      }
    }
  }
  return anchors;
}

void decodePalms(std::span<const float> raw, std::span<const float> logits, std::span<const Anchor> anchors,
                 float minScore, std::vector<PalmDetection>& out) {
  out.clear();
  // The shortest of the three inputs sets the count, so a short buffer drops trailing anchors
  // instead of being read past its end.
  const std::size_t count = std::min({anchors.size(), logits.size(), raw.size() / kPalmValuesPerAnchor});
  // Compare logits rather than probabilities: sigmoid is monotonic, and most anchors fail the test.
  const float minLogit = std::log(minScore / (1.0f - minScore));
  constexpr float scale = static_cast<float>(kPalmInputSize);
  for (std::size_t i = 0; i < count; ++i) {
    const float logit = std::clamp(logits[i], -100.0f, 100.0f);
    // Written as a negated test so that a NaN logit is skipped too. A minScore of 0.5 gives a
    // minLogit of 0.
    if (!(logit >= minLogit)) continue;
    const float score = 1.0f / (1.0f + std::exp(-logit));
    if (score < minScore) continue;
    const float* r = raw.data() + i * kPalmValuesPerAnchor;
    const Anchor& a = anchors[i];
    // Offsets are in input pixels from the anchor centre: a raw x of 19.2 moves the centre by 0.1.
    // Width and height have no anchor term, so a raw 96 is half the square.
    const float cx = r[0] / scale + a.x;
    const float cy = r[1] / scale + a.y;
    const float w = r[2] / scale;
    const float h = r[3] / scale;
    if (!(w >= 0) || !(h >= 0)) continue;  // also catches NaN
    PalmDetection d;
    d.xmin = cx - w / 2;
    d.ymin = cy - h / 2;
    d.xmax = cx + w / 2;
    d.ymax = cy + h / 2;
    for (int k = 0; k < kPalmKeypointCount; ++k) {
      d.keypoints[static_cast<std::size_t>(k)] = {r[4 + 2 * k] / scale + a.x, r[5 + 2 * k] / scale + a.y};
    }
    d.score = score;
    out.push_back(d);
  }
}

// Boxes that merely touch give 0. Two 2 x 2 boxes shifted by 1 along x share 2 of a union of 6, so
// the result is about 0.33, just above the 0.3 threshold.
float intersectionOverUnion(const PalmDetection& a, const PalmDetection& b) {
  const float iw = std::min(a.xmax, b.xmax) - std::max(a.xmin, b.xmin);
  const float ih = std::min(a.ymax, b.ymax) - std::max(a.ymin, b.ymin);
  if (iw <= 0 || ih <= 0) return 0;
  const float inter = iw * ih;
  const float areaA = (a.xmax - a.xmin) * (a.ymax - a.ymin);
  const float areaB = (b.xmax - b.xmin) * (b.ymax - b.ymin);
  const float uni = areaA + areaB - inter;
  return uni > 0 ? inter / uni : 0;
}

void weightedSuppression(std::vector<PalmDetection>& detections, float threshold,
                         std::vector<PalmDetection>& out, std::vector<PalmDetection>& scratch) {
  out.clear();
  // Highest score first, equal scores in anchor order. An insertion sort: std::stable_sort would take a
  // buffer from the heap on every frame, and the palms above the score floor are a handful.
  const auto higher = [](const PalmDetection& a, const PalmDetection& b) { return a.score > b.score; };
  for (auto next = detections.begin(); next != detections.end(); ++next) {
    std::rotate(std::upper_bound(detections.begin(), next, *next, higher), next, next + 1);
  }
  // From here the caller's vector serves as the worklist; each round swaps it with scratch, which
  // holds the boxes left for later clusters in unchanged score order.
  std::vector<PalmDetection>& remaining = detections;
  while (!remaining.empty()) {
    const PalmDetection top = remaining.front();
    scratch.clear();
    PalmDetection blend{};
    float total = 0;
    for (const PalmDetection& d : remaining) {
      if (intersectionOverUnion(top, d) > threshold) {
        total += d.score;
        // Coordinates are summed weighted by score and divided by the total below: xmin 0.10 at
        // score 0.9 and 0.20 at 0.6 blend to 0.21 / 1.5 = 0.14.
        blend.xmin += d.xmin * d.score;
        blend.ymin += d.ymin * d.score;
        blend.xmax += d.xmax * d.score;
        blend.ymax += d.ymax * d.score;
        for (std::size_t k = 0; k < blend.keypoints.size(); ++k) {
          blend.keypoints[k].x += d.keypoints[k].x * d.score;
          blend.keypoints[k].y += d.keypoints[k].y * d.score;
        }
      } else {
        scratch.push_back(d);
      }
    }
    if (total > 0) {
      blend.xmin /= total;
      blend.ymin /= total;
      blend.xmax /= total;
      blend.ymax /= total;
      for (Point2& k : blend.keypoints) {
        k.x /= total;
        k.y /= total;
      }
      blend.score = top.score;
      out.push_back(blend);
    } else {
      // A degenerate box overlaps nothing, not even itself: keep it as it is rather than loop forever.
      out.push_back(top);
      // When no box matched, scratch is an ordered copy of remaining, so its first entry is top,
      // and erasing it shortens the next round by one.
      scratch.erase(scratch.begin());
    }
    remaining.swap(scratch);
  }
}

// A 640 x 480 frame fills 0.75 of the square's height, leaving 0.125 above and below. A square
// frame or a non-positive size gets no padding.
Letterbox letterboxFor(int width, int height) {
  Letterbox box;
  if (width <= 0 || height <= 0) return box;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  if (width > height) {
    box.top = box.bottom = (1 - h / w) / 2;
  } else {
    box.left = box.right = (1 - w / h) / 2;
  }
  return box;
}

// Shifts by the leading padding, then divides by the share the frame fills: with 0.125 above and
// below, y 0.125 becomes 0 and 0.875 becomes 1. Results are not clamped, so a palm reaching into
// the padding falls outside 0..1.
PalmDetection removeLetterbox(const PalmDetection& d, const Letterbox& box) {
  const float sx = 1 - box.left - box.right;
  const float sy = 1 - box.top - box.bottom;
  PalmDetection r = d;
  r.xmin = (d.xmin - box.left) / sx;
  r.xmax = (d.xmax - box.left) / sx;
  r.ymin = (d.ymin - box.top) / sy;
  r.ymax = (d.ymax - box.top) / sy;
  for (std::size_t k = 0; k < d.keypoints.size(); ++k) {
    r.keypoints[k] = {(d.keypoints[k].x - box.left) / sx, (d.keypoints[k].y - box.top) / sy};
  }
  return r;
}

}  // namespace gestly::handpose
