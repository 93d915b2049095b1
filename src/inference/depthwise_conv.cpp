/*
 * Describes depthwise convolutions, picks the kernel to run them and supplies a portable kernel
 * and a plain reference computation. geometryOf comes first: it either refuses an operator or
 * yields the Geometry that the function from kernelFor takes along with raw buffers. The portable
 * kernel is the shared loop over four-float vectors, and bestIsa settles the choice of instruction
 * set once per process. The reference path needs no Geometry and also handles batches, dilation
 * and channel multipliers, which geometryOf turns down.
 */
#include "inference/depthwise_conv.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "inference/depthwise_conv_isa.h"
#include "inference/depthwise_conv_loop.h"

namespace gestly::inference::depthwise {

namespace {

// Four floats as a GCC/Clang vector: the compiler maps it onto whatever vector unit the baseline has (SSE2
// on x86-64, NEON on AArch64), or onto scalars.
struct Portable {
  static constexpr int kLanes = 4;
  static constexpr int kBlockChannels = 2;
  static constexpr int kBlockPixels = 4;
  typedef float Vec __attribute__((vector_size(16)));
  using Mask = int;  // how many leading lanes count
  // Copying through memcpy allows any float address; dereferencing a Vec pointer would demand
  // 16-byte alignment.
  static Vec load(const float* p) {
    Vec a;
    std::memcpy(&a, p, sizeof a);
    return a;
  }
  static void store(float* p, Vec a) { std::memcpy(p, &a, sizeof a); }
  // Whether this is fused or rounds twice is up to the compiler, so the last bits can differ from
  // a true fused multiply-add.
  static Vec fma(Vec a, Vec b, Vec c) { return a * b + c; }
  // With this argument order a NaN passes through both comparisons and stays NaN.
  static Vec clamp(Vec a, Vec lo, Vec hi) {
    for (int i = 0; i < kLanes; ++i) a[i] = std::min(std::max(a[i], lo[i]), hi[i]);
    return a;
  }
  static Vec splat(float x) { return Vec{x, x, x, x}; }
  static Vec zero() { return splat(0.0f); }
  static Mask mask(int n) { return n; }
  // Touches just the first n floats, so a tail can end at the buffer's last element; the other
  // lanes are zero. n must lie in 0 to 4.
  static Vec loadMasked(const float* p, Mask n) {
    Vec a = zero();
    for (int i = 0; i < n; ++i) a[i] = p[i];
    return a;
  }
  static void storeMasked(float* p, Vec a, Mask n) {
    for (int i = 0; i < n; ++i) p[i] = a[i];
  }
};

void runPortable(const Geometry& g, const float* input, const float* weights, const float* bias,
                 float* output) {
  DepthwiseLoop<Portable>(g, input, weights, bias, output).run();
}

}  // namespace

// Gives a Geometry for a square 3x3 or 5x5 filter, batch 1, no dilation and one output channel per
// input channel; anything else returns nullopt. A 32-channel input with a 64-channel output is
// refused, for example.
std::optional<Geometry> geometryOf(const Operator& op, const std::vector<int>& inShape,
                                   const std::vector<int>& filterShape, const std::vector<int>& outShape) {
  if (op.kind != OpKind::depthwiseConv2d || inShape.size() != 4 || filterShape.size() != 4 ||
      outShape.size() != 4)
    return std::nullopt;
  const int k = filterShape[1];
  if (inShape[0] != 1 || outShape[3] != inShape[3] || filterShape[3] != inShape[3] || filterShape[2] != k ||
      (k != 3 && k != 5) || op.dilationH != 1 || op.dilationW != 1 || op.strideH < 1 || op.strideW < 1)
    return std::nullopt;
  Geometry g;
  g.inHeight = inShape[1];
  g.inWidth = inShape[2];
  g.channels = inShape[3];
  g.outHeight = outShape[1];
  g.outWidth = outShape[2];
  g.kernel = k;
  g.strideH = op.strideH;
  g.strideW = op.strideW;
  // The literal 1 is the dilation, which the check above has already established.
  g.padTop = windowPaddingBefore(g.inHeight, g.outHeight, k, op.strideH, 1, op.padding);
  g.padLeft = windowPaddingBefore(g.inWidth, g.outWidth, k, op.strideW, 1, op.padding);
  g.outMin = activationMin(op.activation);
  g.outMax = activationMax(op.activation);
  return g;
}

// Counts a multiply and an add for each filter tap that lands inside the input. Rows and columns
// are independent, so their tap sums multiply. With input and output 4, kernel 3, stride 1 and
// padding 1, the sum is 2 + 3 + 3 + 2 = 10, not 12.
double flops(const Geometry& g) {
  const auto inside = [&](int out, int in, int stride, int pad) {
    double taps = 0;
    for (int o = 0; o < out; ++o) {
      const int i0 = o * stride - pad;
      taps += std::min(g.kernel, in - i0) - std::max(0, -i0);
    }
    return taps;
  };
  return 2.0 * g.channels * inside(g.outHeight, g.inHeight, g.strideH, g.padTop) *
         inside(g.outWidth, g.inWidth, g.strideW, g.padLeft);
}

const char* isaName(Isa isa) {
  switch (isa) {
    case Isa::portable:
      return "portable";
    case Isa::avx2:
      return "avx2";
    case Isa::avx512:
      return "avx512";
  }
  return "?";
}

// For a vector set this passes on simdKernel's answer, which bestIsa tests for null before
// choosing.
Kernel kernelFor(Isa isa) {
  return isa == Isa::portable ? runPortable : simdKernel(isa);
}

Isa bestIsa() {
  // A function-local static: concurrent first calls wait for one initialisation, and later changes
  // to the environment have no effect.
  static const Isa best = [] {
    // GESTLY_DEPTHWISE_ISA=portable or avx2 caps the choice, so that the tests and benchmarks can run whole
    // models on the lesser kernels of a processor that has better ones.
    const char* cap = std::getenv("GESTLY_DEPTHWISE_ISA");  // NOLINT(concurrency-mt-unsafe): read once
    // A null cap makes this true at once, which also keeps strcmp below from seeing null.
    bool allowed = cap == nullptr || std::strcmp(cap, isaName(Isa::avx512)) == 0;
    for (Isa isa : {Isa::avx512, Isa::avx2}) {
      // Once true it stays true, so a cap admits the lesser sets too. With "avx2" the first pass
      // fails and the second matches; "portable" matches neither and falls to the return below.
      allowed = allowed || std::strcmp(cap, isaName(isa)) == 0;
      if (allowed && simdKernel(isa)) return isa;
    }
    return Isa::portable;
  }();
  return best;
}

void reference(const Operator& op, const reference::Operand& in, const reference::Operand& filter,
               const reference::Operand& bias, std::span<float> out, const std::vector<int>& os) {
  const std::vector<int>& is = *in.shape;
  const std::vector<int>& fs = *filter.shape;  // [1, KH, KW, C * multiplier]
  // With 8 input and 16 output channels this is 2, so output channel 5 reads input channel 5 / 2 =
  // 2.
  const int multiplier = os[3] / is[3];
  const int padTop = windowPaddingBefore(is[1], os[1], fs[1], op.strideH, op.dilationH, op.padding);
  const int padLeft = windowPaddingBefore(is[2], os[2], fs[2], op.strideW, op.dilationW, op.padding);
  const float lo = activationMin(op.activation);
  const float hi = activationMax(op.activation);
  for (int n = 0; n < os[0]; ++n)
    for (int oy = 0; oy < os[1]; ++oy)
      for (int ox = 0; ox < os[2]; ++ox)
        for (int oc = 0; oc < os[3]; ++oc) {
          const int ic = oc / multiplier;
          // Sums in double, where the product of two floats is exact, so rounding stays far below
          // that of a float sum. An empty bias counts as zero.
          double acc = bias.data.empty() ? 0.0 : bias.data[static_cast<std::size_t>(oc)];
          for (int ky = 0; ky < fs[1]; ++ky) {
            const int iy = oy * op.strideH - padTop + ky * op.dilationH;
            // Skipping a tap outside the input equals padding with zeros.
            if (iy < 0 || iy >= is[1]) continue;
            for (int kx = 0; kx < fs[2]; ++kx) {
              const int ix = ox * op.strideW - padLeft + kx * op.dilationW;
              if (ix < 0 || ix >= is[2]) continue;
              acc += double{in.data[reference::offset4(is, n, iy, ix, ic)]} *
                     filter.data[reference::offset4(fs, 0, ky, kx, oc)];
            }
          }
          // Narrows to float before clamping, so the bounds apply to the value actually stored.
          out[reference::offset4(os, n, oy, ox, oc)] = std::min(std::max(static_cast<float>(acc), lo), hi);
        }
}

}  // namespace gestly::inference::depthwise
