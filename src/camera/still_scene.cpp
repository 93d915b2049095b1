#include "camera/still_scene.h"

#include <algorithm>
#include <cmath>

namespace gestly::camera {

namespace {

std::size_t cell(int x, int y) {
  return static_cast<std::size_t>(y) * StillScene::kWidth + static_cast<std::size_t>(x);
}

}  // namespace

void StillScene::shrink(const recognition::ImageView& image, Thumbnail& out) {
  const int w = image.width;
  const int h = image.height;
  // Every other pixel of every other row once the cells are large enough: a quarter of the reads, and
  // still 80 pixels a cell at 640x480, which averages camera noise down ninefold.
  const int step = w >= kWidth * 4 && h >= kHeight * 4 ? 2 : 1;
  for (int cy = 0; cy < kHeight; ++cy) {
    const int y0 = cy * h / kHeight;
    const int y1 = std::max(y0 + 1, (cy + 1) * h / kHeight);
    for (int cx = 0; cx < kWidth; ++cx) {
      const int x0 = cx * w / kWidth;
      const int x1 = std::max(x0 + 1, (cx + 1) * w / kWidth);
      std::uint32_t sum = 0;
      std::uint32_t count = 0;
      for (int y = std::min(y0, h - 1); y < std::min(y1, h); y += step) {
        const std::uint8_t* row = image.data + static_cast<std::size_t>(y) * image.stride;
        for (int x = std::min(x0, w - 1); x < std::min(x1, w); x += step) {
          const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
          // Luma with BT.601 weights out of 256.
          sum += (77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8;
          ++count;
        }
      }
      out[cell(cx, cy)] = count ? static_cast<float>(sum) / static_cast<float>(count) : 0.0f;
    }
  }
}

float StillScene::difference(const Thumbnail& a, const Thumbnail& b) {
  double sumA = 0;
  double sumB = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sumA += a[i];
    sumB += b[i];
  }
  // A camera's exposure and flicker scale the whole picture; a hand changes a part of it. What the scaling
  // pushes past white the camera clips.
  const float gain = sumB > 0 && sumA > 0 ? static_cast<float>(sumA / sumB) : 1.0f;
  Thumbnail change{};
  for (std::size_t i = 0; i < a.size(); ++i) change[i] = a[i] - std::min(b[i] * gain, 255.0f);
  // The change of the most changed 2x2 cells: camera noise averages out further, and the smallest hand
  // worth looking for covers a few cells.
  float largest = 0;
  for (int y = 0; y + 1 < kHeight; ++y) {
    for (int x = 0; x + 1 < kWidth; ++x) {
      const auto at = [&](int dx, int dy) { return change[cell(x + dx, y + dy)]; };
      largest = std::max(largest, std::fabs(at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1)) / 4.0f);
    }
  }
  return largest;
}

bool StillScene::sample(const recognition::ImageView& image) {
  sampled_ = image.data != nullptr && image.width > 0 && image.height > 0 &&
             image.stride >= static_cast<std::size_t>(image.width) * 3;
  if (sampled_) shrink(image, current_);
  return sampled_;
}

bool StillScene::matches(double time) const {
  if (!sampled_ || !remembered_) return false;
  // A clock that went back makes the reference's age unknown: look again.
  if (!(time >= referenceTime_ && time - referenceTime_ < kRefreshInterval)) return false;
  return difference(reference_, current_) <= kThreshold;
}

void StillScene::remember(double time) {
  if (!sampled_) return;
  reference_ = current_;
  referenceTime_ = time;
  remembered_ = true;
}

}  // namespace gestly::camera
