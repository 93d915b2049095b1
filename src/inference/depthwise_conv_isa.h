// The vector kernels of depthwise_conv.h and the one place that asks the processor what it runs. Which file
// implements this is the build's choice: depthwise_conv_x86.cpp on x86-64, depthwise_conv_no_simd.cpp
// elsewhere. Internal to the depthwise kernels.
#pragma once

#include "inference/depthwise_conv.h"

namespace gestly::inference::depthwise {

// The kernel for a vector instruction set when this build has it and the processor runs it; else null.
Kernel simdKernel(Isa isa);

// Each in its own file, compiled for its instruction set; call only when simdKernel allows it.
void runAvx2(const Geometry& g, const float* input, const float* weights, const float* bias, float* output);
void runAvx512(const Geometry& g, const float* input, const float* weights, const float* bias, float* output);

}  // namespace gestly::inference::depthwise
