// Turns a frame into the float tensors the two models read: the whole frame letterboxed into the palm
// detector's square, and a rotated hand region cropped for the landmark model.
//
// Pure functions writing into caller-owned buffers (size x size x 3 floats, RGB, values 0..1), so the
// tracker allocates nothing per frame. Sampling is bilinear and reads each tensor pixel at its centre: a
// pixel covers a unit square, so tensor pixel u of a grid with step s reads the frame at u * s + s/2 - 1/2
// in pixel-centre coordinates, as MediaPipe's own image-to-tensor step does. Landmarks come back in the
// same continuous coordinates (a fraction of the width or height), so no shift is needed there.
//
// The sampling has a portable version, which defines the results, and AVX2 and AVX-512 versions that
// take 8 or 16 tensor pixels a step; the best this processor runs is chosen once per process. The
// letterbox comes out bit for bit the same on each. A vector crop works out each sample's position as
// start + u * step where the portable one adds the step u times, so its values may differ in the last
// bits of a float (well under 1e-6).
#pragma once

#include "handpose/hand_region.h"
#include "recognition/hand_detector.h"

namespace gestly::handpose {

enum class SamplingIsa { portable, avx2, avx512 };

inline constexpr SamplingIsa kAllSamplingIsas[] = {SamplingIsa::portable, SamplingIsa::avx2,
                                                   SamplingIsa::avx512};

const char* samplingIsaName(SamplingIsa isa);

// True when this build has code for `isa` and this processor runs it; always true for portable.
bool runsSamplingIsa(SamplingIsa isa);

// The fastest instruction set this processor runs, chosen on first use; the functions below without an
// isa use it.
SamplingIsa bestSamplingIsa();

// True when the view describes a usable image: pixels present, positive size, rows wide enough.
bool isUsable(const recognition::ImageView& image);

// The whole frame centred in a square of side max(width, height), resampled to size x size; the padding
// is black.
void letterboxTensor(const recognition::ImageView& image, int size, float* out);
// The same with the code for `isa`, or the portable code when this processor does not run it.
void letterboxTensor(const recognition::ImageView& image, int size, float* out, SamplingIsa isa);

// The rotated region, resampled to size x size; outside the frame the nearest edge pixel repeats.
void cropTensor(const recognition::ImageView& image, const HandRegion& region, int size, float* out);
void cropTensor(const recognition::ImageView& image, const HandRegion& region, int size, float* out,
                SamplingIsa isa);

}  // namespace gestly::handpose
