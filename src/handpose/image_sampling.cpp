#include "handpose/image_sampling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace gestly::handpose {

namespace {

enum class Border { zero, replicate };

constexpr float kByteScale = 1.0f / 255.0f;

// Samples the frame along an affine grid: tensor pixel (u, v) reads image point
// origin + u * du + v * dv (in pixels, centres at whole numbers).
template <Border border>
void sampleGrid(const recognition::ImageView& image, int size, double originX, double originY, double duX,
                double duY, double dvX, double dvY, float* out) {
  const int w = image.width;
  const int h = image.height;
  const std::uint8_t* base = image.data;
  const std::size_t stride = image.stride;
  for (int v = 0; v < size; ++v) {
    double sx = originX + v * dvX;
    double sy = originY + v * dvY;
    for (int u = 0; u < size; ++u, sx += duX, sy += duY, out += 3) {
      const double fx0 = std::floor(sx);
      const double fy0 = std::floor(sy);
      const float ax = static_cast<float>(sx - fx0);
      const float ay = static_cast<float>(sy - fy0);
      // Clamp before converting so far-away points cannot overflow the integer.
      const int x0 = static_cast<int>(std::clamp(fx0, -2.0, static_cast<double>(w) + 1));
      const int y0 = static_cast<int>(std::clamp(fy0, -2.0, static_cast<double>(h) + 1));
      const int x1 = x0 + 1;
      const int y1 = y0 + 1;
      const float wts[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
      const int xs[4] = {x0, x1, x0, x1};
      const int ys[4] = {y0, y0, y1, y1};
      float r = 0, g = 0, b = 0;
      for (int k = 0; k < 4; ++k) {
        int x = xs[k];
        int y = ys[k];
        if constexpr (border == Border::zero) {
          if (x < 0 || y < 0 || x >= w || y >= h) continue;
        } else {
          x = std::clamp(x, 0, w - 1);
          y = std::clamp(y, 0, h - 1);
        }
        const std::uint8_t* p = base + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3;
        r += wts[k] * p[0];
        g += wts[k] * p[1];
        b += wts[k] * p[2];
      }
      out[0] = r * kByteScale;
      out[1] = g * kByteScale;
      out[2] = b * kByteScale;
    }
  }
}

}  // namespace

bool isUsable(const recognition::ImageView& image) {
  if (image.data == nullptr || image.width <= 0 || image.height <= 0) return false;
  // Keep every pixel offset well inside int and size_t arithmetic.
  constexpr int kMaxSide = 1 << 15;
  if (image.width > kMaxSide || image.height > kMaxSide) return false;
  return image.stride >= static_cast<std::size_t>(image.width) * 3;
}

void letterboxTensor(const recognition::ImageView& image, int size, float* out) {
  const double side = std::max(image.width, image.height);
  const double step = side / size;
  const double originX = image.width / 2.0 - side / 2;
  const double originY = image.height / 2.0 - side / 2;
  sampleGrid<Border::zero>(image, size, originX, originY, step, 0, 0, step, out);
}

void cropTensor(const recognition::ImageView& image, const HandRegion& region, int size, float* out) {
  const double c = std::cos(region.rotation);
  const double s = std::sin(region.rotation);
  const double w = region.width * image.width;
  const double h = region.height * image.height;
  const double cx = region.xCenter * image.width;
  const double cy = region.yCenter * image.height;
  // Tensor axes in image pixels: u runs along the region's rotated x axis, v along its y axis.
  const double duX = c * w / size, duY = s * w / size;
  const double dvX = -s * h / size, dvY = c * h / size;
  const double originX = cx - 0.5 * (c * w - s * h);
  const double originY = cy - 0.5 * (s * w + c * h);
  sampleGrid<Border::replicate>(image, size, originX, originY, duX, duY, dvX, dvY, out);
}

}  // namespace gestly::handpose
