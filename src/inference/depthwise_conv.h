// DEPTHWISE_CONV_2D with one filter per channel (multiplier 1, no dilation), 3x3 or 5x5, NHWC float32, bias
// and the activation's clamp fused: the hand models' depthwise layers, which this XNNPACK computes as one
// chain of dependent multiply-adds per channel block. The kernels here keep several output pixels and
// channel blocks in flight at once. One portable C++ kernel, an AVX2+FMA and an AVX-512 one; the best this
// processor runs is chosen once per process. The reference kernel (plain loops in double, any multiplier
// and dilation) defines what they all compute.
//
// Kernels are pure functions of their arguments and allocate nothing; callable from any thread. Buffers
// belong to the caller and are read and written only within the sizes Geometry gives.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "inference/graph.h"
#include "inference/reference_ops.h"

namespace gestly::inference::depthwise {

// Everything a kernel needs about one layer; batch 1.
struct Geometry {
  int inHeight = 0;
  int inWidth = 0;
  int channels = 0;
  int outHeight = 0;
  int outWidth = 0;
  int kernel = 3;  // square: 3 or 5
  int strideH = 1;
  int strideW = 1;
  int padTop = 0;
  int padLeft = 0;
  float outMin = 0.0f;
  float outMax = 0.0f;
};

// The geometry of a checked depthwise operator when these kernels can run it (batch 1, multiplier 1,
// dilation 1, a square 3x3 or 5x5 filter); nothing otherwise.
std::optional<Geometry> geometryOf(const Operator& op, const std::vector<int>& inShape,
                                   const std::vector<int>& filterShape, const std::vector<int>& outShape);

// Multiply-adds times two, over the taps that fall inside the input (padding computes nothing).
double flops(const Geometry& g);

// `input` holds inHeight*inWidth*channels floats, `weights` kernel*kernel*channels ([1,K,K,C]), `bias`
// channels floats or is null, `output` outHeight*outWidth*channels floats.
using Kernel = void (*)(const Geometry& g, const float* input, const float* weights, const float* bias,
                        float* output);

enum class Isa { portable, avx2, avx512 };

inline constexpr Isa kAllIsas[] = {Isa::portable, Isa::avx2, Isa::avx512};

const char* isaName(Isa isa);

// The kernel for `isa`, or null when this build or this processor has none.
Kernel kernelFor(Isa isa);

// The fastest kernel this processor runs, chosen on first use; GESTLY_DEPTHWISE_ISA (portable, avx2 or
// avx512) caps it.
Isa bestIsa();

// The reference: any multiplier and dilation, accumulating in double.
void reference(const Operator& op, const reference::Operand& in, const reference::Operand& filter,
               const reference::Operand& bias, std::span<float> out, const std::vector<int>& outShape);

}  // namespace gestly::inference::depthwise
