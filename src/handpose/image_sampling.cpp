#include "handpose/image_sampling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "handpose/image_sampling_isa.h"

namespace gestly::handpose {

namespace {

enum class Border { zero, replicate };

constexpr float kByteScale = 1.0f / 255.0f;

// One tensor row whose every sample has all four neighbours inside the frame: no checks per pixel.
void sampleRowInside(const recognition::ImageView& image, int size, double sx, double sy, double dx,
                     double dy, float* out) {
  const std::uint8_t* base = image.data;
  const std::size_t stride = image.stride;
  for (int u = 0; u < size; ++u, sx += dx, sy += dy, out += 3) {
    const int x0 = static_cast<int>(sx);  // sx >= 0 here, so this is floor
    const int y0 = static_cast<int>(sy);
    const float ax = static_cast<float>(sx - x0);
    const float ay = static_cast<float>(sy - y0);
    const std::uint8_t* p0 = base + static_cast<std::size_t>(y0) * stride + static_cast<std::size_t>(x0) * 3;
    const std::uint8_t* p1 = p0 + stride;
    for (int c = 0; c < 3; ++c) {
      const float top = p0[c] + ax * static_cast<float>(p0[c + 3] - p0[c]);
      const float bottom = p1[c] + ax * static_cast<float>(p1[c + 3] - p1[c]);
      out[c] = (top + ay * (bottom - top)) * kByteScale;
    }
  }
}

// Any tensor row, with neighbours outside the frame black.
void sampleRowZeroBorder(const recognition::ImageView& image, int size, double sx, double sy, double dx,
                         double dy, float* out) {
  const int w = image.width;
  const int h = image.height;
  for (int u = 0; u < size; ++u, sx += dx, sy += dy, out += 3) {
    const double fx0 = std::floor(sx);
    const double fy0 = std::floor(sy);
    const float ax = static_cast<float>(sx - fx0);
    const float ay = static_cast<float>(sy - fy0);
    // Clamp before converting so far-away points cannot overflow the integer.
    const int x0 = static_cast<int>(std::clamp(fx0, -2.0, static_cast<double>(w) + 1));
    const int y0 = static_cast<int>(std::clamp(fy0, -2.0, static_cast<double>(h) + 1));
    const float weights[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
    const int xs[4] = {x0, x0 + 1, x0, x0 + 1};
    const int ys[4] = {y0, y0, y0 + 1, y0 + 1};
    float r = 0, g = 0, b = 0;
    for (int k = 0; k < 4; ++k) {
      if (xs[k] < 0 || ys[k] < 0 || xs[k] >= w || ys[k] >= h) continue;
      const std::uint8_t* p =
          image.data + static_cast<std::size_t>(ys[k]) * image.stride + static_cast<std::size_t>(xs[k]) * 3;
      r += weights[k] * p[0];
      g += weights[k] * p[1];
      b += weights[k] * p[2];
    }
    out[0] = r * kByteScale;
    out[1] = g * kByteScale;
    out[2] = b * kByteScale;
  }
}

// Any tensor row, with the nearest edge pixel repeated outside the frame. Bilinear sampling with that
// border is plain bilinear sampling at the point clamped into the frame.
void sampleRowReplicateBorder(const recognition::ImageView& image, int size, double sx, double sy, double dx,
                              double dy, float* out) {
  const double maxX = image.width - 1;
  const double maxY = image.height - 1;
  for (int u = 0; u < size; ++u, sx += dx, sy += dy, out += 3) {
    const double cx = std::clamp(sx, 0.0, maxX);
    const double cy = std::clamp(sy, 0.0, maxY);
    const int x0 = static_cast<int>(cx);
    const int y0 = static_cast<int>(cy);
    const float ax = static_cast<float>(cx - x0);
    const float ay = static_cast<float>(cy - y0);
    const std::size_t right = x0 + 1 < image.width ? 3 : 0;
    const std::size_t down = y0 + 1 < image.height ? image.stride : 0;
    const std::uint8_t* p0 =
        image.data + static_cast<std::size_t>(y0) * image.stride + static_cast<std::size_t>(x0) * 3;
    const std::uint8_t* p1 = p0 + down;
    for (int c = 0; c < 3; ++c) {
      const float top = p0[c] + ax * static_cast<float>(p0[c + right] - p0[c]);
      const float bottom = p1[c] + ax * static_cast<float>(p1[c + right] - p1[c]);
      out[c] = (top + ay * (bottom - top)) * kByteScale;
    }
  }
}

template <Border border>
void sampleRowChecked(const recognition::ImageView& image, int size, double sx, double sy, double dx,
                      double dy, float* out) {
  if constexpr (border == Border::zero) {
    sampleRowZeroBorder(image, size, sx, sy, dx, dy, out);
  } else {
    sampleRowReplicateBorder(image, size, sx, sy, dx, dy, out);
  }
}

// Samples the frame along an affine grid: tensor pixel (u, v) reads image point
// origin + u * du + v * dv (in pixels, centres at whole numbers).
template <Border border>
void sampleGrid(const recognition::ImageView& image, int size, double originX, double originY, double duX,
                double duY, double dvX, double dvY, float* out) {
  const double maxX = image.width - 1;
  const double maxY = image.height - 1;
  auto inside = [&](double x, double y) { return x >= 0 && x < maxX && y >= 0 && y < maxY; };
  for (int v = 0; v < size; ++v, out += static_cast<std::ptrdiff_t>(size) * 3) {
    const double sx = originX + v * dvX;
    const double sy = originY + v * dvY;
    // The row is a straight segment, so the samples with all neighbours inside form one run [lo, hi].
    double lo = 0, hi = size - 1;
    auto clip = [&](double start, double step, double limit) {
      if (step == 0) {
        if (!(start >= 0 && start < limit)) hi = -1;
        return;
      }
      double a = -start / step, b = (limit - start) / step;
      if (step < 0) std::swap(a, b);
      lo = std::max(lo, a);
      hi = std::min(hi, b);
    };
    clip(sx, duX, maxX);
    clip(sy, duY, maxY);
    // Both ends lie in [0, size - 1] once the run is not empty, so they convert safely. One sample of
    // margin each side absorbs rounding; the checked path takes the rest.
    const bool empty = !(hi >= lo);
    const int first = empty ? 1 : (lo > 0 ? static_cast<int>(std::ceil(lo)) + 1 : 0);
    const int last = empty ? 0 : (hi < size - 1 ? static_cast<int>(std::floor(hi)) - 1 : size - 1);
    if (first > last || !inside(sx + first * duX, sy + first * duY) ||
        !inside(sx + last * duX, sy + last * duY)) {
      sampleRowChecked<border>(image, size, sx, sy, duX, duY, out);
      continue;
    }
    sampleRowChecked<border>(image, first, sx, sy, duX, duY, out);
    sampleRowInside(image, last - first + 1, sx + first * duX, sy + first * duY, duX, duY, out + first * 3);
    sampleRowChecked<border>(image, size - 1 - last, sx + (last + 1) * duX, sy + (last + 1) * duY, duX, duY,
                             out + (last + 1) * 3);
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

namespace {

// The portable letterbox run: the reference the vector kernels reproduce bit for bit.
void letterboxRunPortable(const std::uint8_t* row0, const std::uint8_t* row1, const std::int32_t* offsets,
                          const float* weights, float ay, int count, float* out) {
  for (int u = 0; u < count; ++u, out += 3) {
    const std::uint8_t* p0 = row0 + offsets[u];
    const std::uint8_t* p1 = row1 + offsets[u];
    const float ax = weights[u];
    for (int c = 0; c < 3; ++c) {
      const float top = p0[c] + ax * static_cast<float>(p0[c + 3] - p0[c]);
      const float bottom = p1[c] + ax * static_cast<float>(p1[c + 3] - p1[c]);
      out[c] = (top + ay * (bottom - top)) * kByteScale;
    }
  }
}

void letterbox(const recognition::ImageView& image, int size, float* out, sampling::LetterboxRun run) {
  const double side = std::max(image.width, image.height);
  const double step = side / size;
  // Tensor pixel u covers [u, u + 1) of the square scaled by step, so its centre is (u + 1/2) * step in
  // the square's edge coordinates, and half a pixel less where pixel centres are whole numbers.
  const double originX = image.width / 2.0 - side / 2 + step / 2 - 0.5;
  const double originY = image.height / 2.0 - side / 2 + step / 2 - 0.5;
  constexpr int kMaxSize = 512;
  if (size > kMaxSize) {
    sampleGrid<Border::zero>(image, size, originX, originY, step, 0, 0, step, out);
    return;
  }
  // No rotation: every row samples the same columns, so work them out once. The columns whose both
  // neighbours lie inside form one run [first, last], as the sample points grow with u.
  std::array<std::int32_t, kMaxSize + sampling::kTablePadding> offsets{};
  std::array<float, kMaxSize + sampling::kTablePadding> weights{};
  int first = size, last = -1;
  const double maxX = image.width - 1;
  for (int u = 0; u < size; ++u) {
    const double sx = originX + u * step;
    if (!(sx >= 0 && sx < maxX)) continue;
    first = std::min(first, u);
    last = u;
    const int x0 = static_cast<int>(sx);
    offsets[static_cast<std::size_t>(u - first)] = x0 * 3;
    weights[static_cast<std::size_t>(u - first)] = static_cast<float>(sx - x0);
  }
  const double maxY = image.height - 1;
  for (int v = 0; v < size; ++v, out += static_cast<std::ptrdiff_t>(size) * 3) {
    const double sy = originY + v * step;
    if (sy < -1 || sy >= image.height) {
      // Both rows of neighbours are padding.
      std::fill_n(out, static_cast<std::ptrdiff_t>(size) * 3, 0.0f);
      continue;
    }
    if (!(sy >= 0 && sy < maxY) || first > last) {
      sampleRowChecked<Border::zero>(image, size, originX, sy, step, 0, out);
      continue;
    }
    const int y0 = static_cast<int>(sy);
    const float ay = static_cast<float>(sy - y0);
    const std::uint8_t* row0 = image.data + static_cast<std::size_t>(y0) * image.stride;
    for (int u = 0; u < first; ++u) {
      sampleRowChecked<Border::zero>(image, 1, originX + u * step, sy, step, 0, out + u * 3);
    }
    run(row0, row0 + image.stride, offsets.data(), weights.data(), ay, last - first + 1, out + first * 3);
    for (int u = last + 1; u < size; ++u) {
      sampleRowChecked<Border::zero>(image, 1, originX + u * step, sy, step, 0, out + u * 3);
    }
  }
}

void crop(const recognition::ImageView& image, const HandRegion& region, int size, float* out,
          sampling::CropRow row) {
  const double c = std::cos(region.rotation);
  const double s = std::sin(region.rotation);
  const double w = region.width * image.width;
  const double h = region.height * image.height;
  const double cx = region.xCenter * image.width;
  const double cy = region.yCenter * image.height;
  // Tensor axes in image pixels: u runs along the region's rotated x axis, v along its y axis.
  const double duX = c * w / size, duY = s * w / size;
  const double dvX = -s * h / size, dvY = c * h / size;
  // The region's corner, moved to the centre of tensor pixel (0, 0) and then by half a pixel into the
  // frame's coordinates, whose pixel centres are whole numbers.
  const double originX = cx - 0.5 * (c * w - s * h) + 0.5 * (duX + dvX) - 0.5;
  const double originY = cy - 0.5 * (s * w + c * h) + 0.5 * (duY + dvY) - 0.5;
  if (row == nullptr) {
    sampleGrid<Border::replicate>(image, size, originX, originY, duX, duY, dvX, dvY, out);
    return;
  }
  for (int v = 0; v < size; ++v, out += static_cast<std::ptrdiff_t>(size) * 3) {
    row(image, size, originX + v * dvX, originY + v * dvY, duX, duY, out);
  }
}

const sampling::Samplers* samplersFor(SamplingIsa isa) {
  return isa == SamplingIsa::portable ? nullptr : sampling::simdSamplers(isa);
}

}  // namespace

const char* samplingIsaName(SamplingIsa isa) {
  switch (isa) {
    case SamplingIsa::portable:
      return "portable";
    case SamplingIsa::avx2:
      return "avx2";
    case SamplingIsa::avx512:
      return "avx512";
  }
  return "?";
}

bool runsSamplingIsa(SamplingIsa isa) {
  return isa == SamplingIsa::portable || sampling::simdSamplers(isa) != nullptr;
}

SamplingIsa bestSamplingIsa() {
  static const SamplingIsa best = [] {
    for (SamplingIsa isa : {SamplingIsa::avx512, SamplingIsa::avx2})
      if (sampling::simdSamplers(isa)) return isa;
    return SamplingIsa::portable;
  }();
  return best;
}

void letterboxTensor(const recognition::ImageView& image, int size, float* out) {
  letterboxTensor(image, size, out, bestSamplingIsa());
}

void letterboxTensor(const recognition::ImageView& image, int size, float* out, SamplingIsa isa) {
  const sampling::Samplers* simd = samplersFor(isa);
  letterbox(image, size, out, simd ? simd->letterboxRun : letterboxRunPortable);
}

void cropTensor(const recognition::ImageView& image, const HandRegion& region, int size, float* out) {
  cropTensor(image, region, size, out, bestSamplingIsa());
}

void cropTensor(const recognition::ImageView& image, const HandRegion& region, int size, float* out,
                SamplingIsa isa) {
  const sampling::Samplers* simd = samplersFor(isa);
  crop(image, region, size, out, simd && sampling::fitsGathers(image) ? simd->cropRow : nullptr);
}

}  // namespace gestly::handpose
