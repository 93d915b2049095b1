// The loop every depthwise kernel shares, written once over a vector type: each instruction-set file
// includes it with its own traits (in an unnamed namespace, so the instantiations of different files never
// merge at link time). Internal to depthwise_conv*.cpp.
//
// Traits give kLanes, kBlockChannels (channel vectors a block of pixels keeps in flight), kBlockPixels
// (4 or 8: the block along a row with stride 1, as many as the registers hold), Vec, Mask, load, store,
// fma (a * b + c), clamp, splat, zero, mask(n) for the first n lanes, loadMasked (other lanes read as
// zero and are not touched) and storeMasked.
//
// Output pixels go in blocks along a row, the border columns too: each input pixel of the block's window
// is loaded once and multiplied into every output of the block whose filter covers it, and a block at the
// border leaves out the columns outside the input. Each accumulator's chain of multiply-adds runs beside
// several others. Blocks hold four pixels (with stride 1 the traits' kBlockPixels, then four), a row's last
// one to three go as one narrower block; with a horizontal stride other than 1 or 2 every pixel goes alone.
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
      byStride<3>();
    else
      byStride<5>();
  }

 private:
  template <int K>
  void byStride() {
    if (g_.strideW == 1)
      rows<K, 1>();
    else if (g_.strideW == 2)
      rows<K, 2>();
    else
      rows<K, 0>();
  }

  // S is the horizontal stride, or 0 when it is neither 1 nor 2 and pixels go one at a time.
  template <int K, int S>
  void rows() {
    // Output columns whose whole window lies inside the input.
    int oxLo = (g_.padLeft + g_.strideW - 1) / g_.strideW;
    const int last = g_.inWidth - K + g_.padLeft;
    int oxHi = last >= 0 ? last / g_.strideW + 1 : 0;
    oxLo = std::min(oxLo, g_.outWidth);
    oxHi = std::clamp(oxHi, oxLo, g_.outWidth);
    const auto border = [&](int ox, int n) { return ox < oxLo || ox + n > oxHi; };
    for (int oy = 0; oy < g_.outHeight; ++oy) {
      const int iy0 = oy * g_.strideH - g_.padTop;
      const int kyLo = std::max(0, -iy0);
      const int kyHi = std::min(K, g_.inHeight - iy0);
      int ox = 0;
      if constexpr (S == 0) {
        for (; ox < g_.outWidth; ++ox) pixels<K, 1, 1>(oy, ox, kyLo, kyHi, border(ox, 1));
      } else {
        constexpr int B = S == 1 ? T::kBlockPixels : 4;
        for (; ox + B <= g_.outWidth; ox += B) pixels<K, S, B>(oy, ox, kyLo, kyHi, border(ox, B));
        if constexpr (B > 4)
          for (; ox + 4 <= g_.outWidth; ox += 4) pixels<K, S, 4>(oy, ox, kyLo, kyHi, border(ox, 4));
        switch (g_.outWidth - ox) {
          case 3:
            pixels<K, S, 3>(oy, ox, kyLo, kyHi, border(ox, 3));
            break;
          case 2:
            pixels<K, S, 2>(oy, ox, kyLo, kyHi, border(ox, 2));
            break;
          case 1:
            pixels<K, S, 1>(oy, ox, kyLo, kyHi, border(ox, 1));
            break;
          default:
            break;
        }
      }
    }
  }

  template <int K, int S, int P>
  void pixels(int oy, int ox, int kyLo, int kyHi, bool border) {
    if (border)
      channels<K, S, P, true>(oy, ox, kyLo, kyHi);
    else
      channels<K, S, P, false>(oy, ox, kyLo, kyHi);
  }

  // One pixel keeps four channel vectors in flight, wider blocks the traits' count.
  template <int K, int S, int P, bool Border>
  void channels(int oy, int ox, int kyLo, int kyHi) {
    constexpr int V = P == 1 ? 4 : T::kBlockChannels;
    std::ptrdiff_t c = 0;
    for (; c + V * L <= c_; c += V * L) tile<K, S, P, V, false, Border>(oy, ox, kyLo, kyHi, c, T::mask(L));
    for (; c + L <= c_; c += L) tile<K, S, P, 1, false, Border>(oy, ox, kyLo, kyHi, c, T::mask(L));
    if (c < c_) tile<K, S, P, 1, true, Border>(oy, ox, kyLo, kyHi, c, T::mask(static_cast<int>(c_ - c)));
  }

  template <bool Masked>
  static Vec load(const float* p, Mask m) {
    if constexpr (Masked)
      return T::loadMasked(p, m);
    else
      return T::load(p);
  }

  // P output pixels of a row times V channel vectors from channel c. Input column j of the window feeds
  // output p through filter column j - p * S; the loops are unrolled so that this pairing, and with it the
  // accumulators' registers, is fixed at compile time. At a border, columns outside the input are skipped.
  template <int K, int S, int P, int V, bool Masked, bool Border>
  void tile(int oy, int ox, int kyLo, int kyHi, std::ptrdiff_t c, Mask m) {
    constexpr int kStep = S == 0 ? 1 : S;
    constexpr int kColumns = (P - 1) * kStep + K;
    Vec acc[P][V];
#pragma GCC unroll 16
    for (int v = 0; v < V; ++v) {
      const Vec b = bias_ ? load<Masked>(bias_ + c + v * L, m) : T::zero();
#pragma GCC unroll 16
      for (int p = 0; p < P; ++p) acc[p][v] = b;
    }
    const int ix0 = ox * g_.strideW - g_.padLeft;
    for (int ky = kyLo; ky < kyHi; ++ky) {
      const std::ptrdiff_t iy = std::ptrdiff_t{oy} * g_.strideH - g_.padTop + ky;
      // Offsets stay integers until a column inside the input is addressed.
      const std::ptrdiff_t row = (iy * g_.inWidth + ix0) * c_ + c;
      const float* wrow = w_ + std::ptrdiff_t{ky} * K * c_ + c;
#pragma GCC unroll 32
      for (int j = 0; j < kColumns; ++j) {
        if constexpr (Border)
          if (ix0 + j < 0 || ix0 + j >= g_.inWidth) continue;
        Vec x[V];
#pragma GCC unroll 16
        for (int v = 0; v < V; ++v) x[v] = load<Masked>(in_ + (row + j * c_ + v * L), m);
#pragma GCC unroll 16
        for (int p = 0; p < P; ++p) {
          const int kx = j - p * kStep;
          if (kx < 0 || kx >= K) continue;
#pragma GCC unroll 16
          for (int v = 0; v < V; ++v)
            acc[p][v] = T::fma(x[v], load<Masked>(wrow + kx * c_ + v * L, m), acc[p][v]);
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
