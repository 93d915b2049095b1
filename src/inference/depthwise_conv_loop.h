// The loop every depthwise kernel shares, written once over a vector type: each instruction-set file
// includes it with its own traits (in an unnamed namespace, so the instantiations of different files never
// merge at link time). Internal to depthwise_conv*.cpp.
//
// Traits give kLanes, Vec, Mask, load, store, fma (a * b + c), clamp, splat, zero, mask(n) for the first n
// lanes, loadMasked (other lanes read as zero and are not touched) and storeMasked.
//
// Interior output pixels go four at a time, each filter tap's weights loaded once for the four; border
// pixels go one at a time over the taps that fall inside the input, four channel blocks at once. Either
// way each accumulator's chain of multiply-adds runs beside several others.
#pragma once

#include <algorithm>
#include <cstddef>

#include "inference/depthwise_conv.h"

namespace gestly::inference::depthwise {

template <class T>
class DepthwiseLoop {
 public:
  using Vec = typename T::Vec;
  using Mask = typename T::Mask;
  static constexpr int L = T::kLanes;

  DepthwiseLoop(const Geometry& g, const float* in, const float* w, const float* bias, float* out)
      : g_(g), in_(in), w_(w), bias_(bias), out_(out), c_(static_cast<std::ptrdiff_t>(g.channels)) {}

  void run() {
    if (g_.kernel == 3)
      rows<3>();
    else
      rows<5>();
  }

 private:
  template <int K>
  void rows() {
    // Output columns whose whole window lies inside the input.
    int oxLo = (g_.padLeft + g_.strideW - 1) / g_.strideW;
    const int last = g_.inWidth - K + g_.padLeft;
    int oxHi = last >= 0 ? last / g_.strideW + 1 : 0;
    oxLo = std::min(oxLo, g_.outWidth);
    oxHi = std::clamp(oxHi, oxLo, g_.outWidth);
    for (int oy = 0; oy < g_.outHeight; ++oy) {
      const int iy0 = oy * g_.strideH - g_.padTop;
      const int kyLo = std::max(0, -iy0);
      const int kyHi = std::min(K, g_.inHeight - iy0);
      int ox = 0;
      for (; ox < oxLo; ++ox) pixel<K>(oy, ox, kyLo, kyHi);
      for (; ox + 4 <= oxHi; ox += 4) block<K>(oy, ox, kyLo, kyHi);
      for (; ox < g_.outWidth; ++ox) pixel<K>(oy, ox, kyLo, kyHi);
    }
  }

  template <int K>
  void pixel(int oy, int ox, int kyLo, int kyHi) {
    const int ix0 = ox * g_.strideW - g_.padLeft;
    const int kxLo = std::max(0, -ix0);
    const int kxHi = std::min(K, g_.inWidth - ix0);
    std::ptrdiff_t c = 0;
    for (; c + 4 * L <= c_; c += 4 * L) tile<K, 1, 4, false>(oy, ox, kyLo, kyHi, kxLo, kxHi, c, T::mask(L));
    for (; c + L <= c_; c += L) tile<K, 1, 1, false>(oy, ox, kyLo, kyHi, kxLo, kxHi, c, T::mask(L));
    if (c < c_) tile<K, 1, 1, true>(oy, ox, kyLo, kyHi, kxLo, kxHi, c, T::mask(static_cast<int>(c_ - c)));
  }

  template <int K>
  void block(int oy, int ox, int kyLo, int kyHi) {
    std::ptrdiff_t c = 0;
    for (; c + 2 * L <= c_; c += 2 * L) tile<K, 4, 2, false>(oy, ox, kyLo, kyHi, 0, K, c, T::mask(L));
    for (; c + L <= c_; c += L) tile<K, 4, 1, false>(oy, ox, kyLo, kyHi, 0, K, c, T::mask(L));
    if (c < c_) tile<K, 4, 1, true>(oy, ox, kyLo, kyHi, 0, K, c, T::mask(static_cast<int>(c_ - c)));
  }

  template <bool Masked>
  static Vec load(const float* p, Mask m) {
    if constexpr (Masked)
      return T::loadMasked(p, m);
    else
      return T::load(p);
  }

  // P output pixels (a row, interior when P > 1) times V channel blocks from channel c. The loops over
  // P, V and the filter columns are unrolled so the accumulators live in registers.
  template <int K, int P, int V, bool Masked>
  void tile(int oy, int ox, int kyLo, int kyHi, int kxLo, int kxHi, std::ptrdiff_t c, Mask m) {
    Vec acc[P][V];
#pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
      const Vec b = bias_ ? load<Masked>(bias_ + c + v * L, m) : T::zero();
#pragma GCC unroll 16
      for (int p = 0; p < P; ++p) acc[p][v] = b;
    }
    const std::ptrdiff_t ix0 = std::ptrdiff_t{ox} * g_.strideW - g_.padLeft;
    const std::ptrdiff_t sx = std::ptrdiff_t{g_.strideW} * c_;
    for (int ky = kyLo; ky < kyHi; ++ky) {
      const std::ptrdiff_t iy = std::ptrdiff_t{oy} * g_.strideH - g_.padTop + ky;
      // Offsets stay integers until a tap inside the input is addressed.
      const std::ptrdiff_t row = (iy * g_.inWidth + ix0) * c_ + c;
      const float* wrow = w_ + std::ptrdiff_t{ky} * K * c_ + c;
      if constexpr (P == 1) {
        for (int kx = kxLo; kx < kxHi; ++kx)
#pragma GCC unroll 16
          for (int v = 0; v < V; ++v)
            acc[0][v] = T::fma(load<Masked>(in_ + (row + kx * c_ + v * L), m),
                               load<Masked>(wrow + kx * c_ + v * L, m), acc[0][v]);
      } else {
#pragma GCC unroll 16
        for (int kx = 0; kx < K; ++kx)
#pragma GCC unroll 16
          for (int v = 0; v < V; ++v) {
            const Vec wv = load<Masked>(wrow + kx * c_ + v * L, m);
#pragma GCC unroll 16
            for (int p = 0; p < P; ++p)
              acc[p][v] = T::fma(load<Masked>(in_ + (row + p * sx + kx * c_ + v * L), m), wv, acc[p][v]);
          }
      }
    }
    const Vec lo = T::splat(g_.outMin);
    const Vec hi = T::splat(g_.outMax);
    float* dst = out_ + (std::ptrdiff_t{oy} * g_.outWidth + ox) * c_ + c;
#pragma GCC unroll 16
    for (int p = 0; p < P; ++p)
#pragma GCC unroll 16
      for (int v = 0; v < V; ++v) {
        const Vec r = T::clamp(acc[p][v], lo, hi);
        if constexpr (Masked)
          T::storeMasked(dst + p * c_ + v * L, r, m);
        else
          T::store(dst + p * c_ + v * L, r);
      }
  }

  const Geometry& g_;
  const float* in_;
  const float* w_;
  const float* bias_;
  float* out_;
  std::ptrdiff_t c_;
};

}  // namespace gestly::inference::depthwise
