// The vector sampling loops, written once over a vector type: each instruction-set file includes this with
// its own traits (in an unnamed namespace, so the instantiations of different files never merge at link
// time). Internal to image_sampling*.cpp.
//
// Traits give kLanes; F (floats) and I (int32s); add, sub, mul and splat on F; bytes<shift> (the byte at
// that bit offset of each int, as a float), gather (kLanes int32s read at byte offsets from a base),
// offsets (y * stride + x * 3), loadInts/loadFloats, positions (kLanes points start + (u + lane) * step,
// clamped to [0, maxPos], as the whole part at most maxIndex and the rest), and storeRgb (three planes
// interleaved into 3 * kLanes floats).
//
// Each sample reads its top-left neighbour as 4 bytes at its offset (R, G, B of that pixel) and its
// top-right one as 4 bytes two further on (B of the left pixel, then R, G, B), so no read passes the
// right-hand pixel's last byte. The blend is the portable code's, operation for operation, without fused
// multiply-adds (these files are built with -ffp-contract=off), so equal weights give equal floats.
#pragma once

#include <cstdint>
#include <cstring>

#include "handpose/image_sampling_isa.h"

namespace gestly::handpose::sampling {

inline constexpr float kByteScale = 1.0f / 255.0f;

template <class T>
struct SamplingLoop {
  using F = typename T::F;
  using I = typename T::I;
  static constexpr int L = T::kLanes;

  // Blends the four gathered neighbours of L samples and stores them as RGB.
  static void blend(I topLeft, I topRight, I bottomLeft, I bottomRight, F ax, F ay, float* out) {
    const F scale = T::splat(kByteScale);
    auto channel = [&](F tl, F tr, F bl, F br) {
      const F top = T::add(tl, T::mul(ax, T::sub(tr, tl)));
      const F bottom = T::add(bl, T::mul(ax, T::sub(br, bl)));
      return T::mul(T::add(top, T::mul(ay, T::sub(bottom, top))), scale);
    };
    const F r = channel(T::template bytes<0>(topLeft), T::template bytes<8>(topRight),
                        T::template bytes<0>(bottomLeft), T::template bytes<8>(bottomRight));
    const F g = channel(T::template bytes<8>(topLeft), T::template bytes<16>(topRight),
                        T::template bytes<8>(bottomLeft), T::template bytes<16>(bottomRight));
    const F b = channel(T::template bytes<16>(topLeft), T::template bytes<24>(topRight),
                        T::template bytes<16>(bottomLeft), T::template bytes<24>(bottomRight));
    T::storeRgb(out, r, g, b);
  }

  // Runs `step(u, out)` over count samples, L at a time; the last, partial step writes into a scratch
  // buffer so nothing past the row's end is written.
  template <class Step>
  static void forEachStep(int count, float* out, Step step) {
    int u = 0;
    for (; u + L <= count; u += L) step(u, out + static_cast<std::ptrdiff_t>(u) * 3);
    if (u == count) return;
    float scratch[3 * L];
    step(u, scratch);
    std::memcpy(out + static_cast<std::ptrdiff_t>(u) * 3, scratch,
                sizeof(float) * 3 * static_cast<std::size_t>(count - u));
  }

  static void letterboxRun(const std::uint8_t* row0, const std::uint8_t* row1, const std::int32_t* offsets,
                           const float* weights, float ay, int count, float* out) {
    const F ays = T::splat(ay);
    forEachStep(count, out, [&](int u, float* o) {
      const I at = T::loadInts(offsets + u);
      blend(T::gather(row0, at), T::gather(row0 + 2, at), T::gather(row1, at), T::gather(row1 + 2, at),
            T::loadFloats(weights + u), ays, o);
    });
  }

  // Clamping the point into the frame is bilinear sampling with the edge repeated. A point on the last
  // column or row is read as the one before it at weight 1, which gives the edge pixel's value exactly
  // (the differences of whole numbers are exact), so the right and lower neighbours always exist.
  static void cropRow(const recognition::ImageView& image, int count, double sx, double sy, double dx,
                      double dy, float* out) {
    const double maxX = image.width - 1;
    const double maxY = image.height - 1;
    const auto stride = static_cast<std::int32_t>(image.stride);
    const std::uint8_t* row0 = image.data;
    const std::uint8_t* row1 = image.data + image.stride;
    forEachStep(count, out, [&](int u, float* o) {
      I x0, y0;
      F ax, ay;
      T::positions(sx, dx, u, maxX, image.width - 2, x0, ax);
      T::positions(sy, dy, u, maxY, image.height - 2, y0, ay);
      const I at = T::offsets(x0, y0, stride);
      blend(T::gather(row0, at), T::gather(row0 + 2, at), T::gather(row1, at), T::gather(row1 + 2, at), ax,
            ay, o);
    });
  }

  static constexpr Samplers kSamplers{letterboxRun, cropRow};
};

// Where output float j of block k (of three) comes from when L planar R, G, B floats are interleaved:
// the sample (k * L + j) / 3 of the plane (k * L + j) % 3.
constexpr int interleavedSample(int lanes, int block, int j) {
  return (block * lanes + j) / 3;
}
// The lanes of block k that take plane p, as a bit mask.
constexpr unsigned interleavedMask(int lanes, int block, int plane) {
  unsigned mask = 0;
  for (int j = 0; j < lanes; ++j) {
    if ((block * lanes + j) % 3 == plane) mask |= 1u << j;
  }
  return mask;
}

}  // namespace gestly::handpose::sampling
