// The vector sampling kernels of image_sampling.h and the one place that asks the processor what it runs.
// Which file implements simdSamplers is the build's choice: image_sampling_x86.cpp on x86-64,
// image_sampling_no_simd.cpp elsewhere. Internal to the image sampling.
//
// Kernels are pure functions of their arguments, allocate nothing and are callable from any thread.
#pragma once

#include <cstdint>

#include "handpose/image_sampling.h"

namespace gestly::handpose::sampling {

// One run of a letterbox row whose every sample has all four neighbours inside the frame: sample i
// blends the pixel at byte offset offsets[i] of row0 and row1 with its right neighbour, at weight
// weights[i] across and ay down. The kernels may read the tables up to kTablePadding entries past
// `count`; those entries must hold an offset that is safe to read (0 is).
using LetterboxRun = void (*)(const std::uint8_t* row0, const std::uint8_t* row1, const std::int32_t* offsets,
                              const float* weights, float ay, int count, float* out);

// One crop row with the nearest edge pixel repeated outside the frame: sample i reads the point
// (sx + i * dx, sy + i * dy). The frame must be at least 2 x 2 pixels and every byte offset in it must fit
// in an int32 (see fitsGathers).
using CropRow = void (*)(const recognition::ImageView& image, int count, double sx, double sy, double dx,
                         double dy, float* out);

inline constexpr int kTablePadding = 16;

struct Samplers {
  LetterboxRun letterboxRun;
  CropRow cropRow;
};

// True when the vector crop may run on this frame.
inline bool fitsGathers(const recognition::ImageView& image) {
  if (image.width < 2 || image.height < 2) return false;
  const auto last = static_cast<std::uint64_t>(image.height - 1) * image.stride +
                    static_cast<std::uint64_t>(image.width) * 3;
  return last <= static_cast<std::uint64_t>(INT32_MAX);
}

// The kernels for a vector instruction set when this build has them and the processor runs it; else null.
const Samplers* simdSamplers(SamplingIsa isa);

// Each in its own file, compiled for its instruction set; use only when simdSamplers allows it.
extern const Samplers kAvx2Samplers;
extern const Samplers kAvx512Samplers;

}  // namespace gestly::handpose::sampling
