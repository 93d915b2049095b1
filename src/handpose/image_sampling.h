// Turns a frame into the float tensors the two models read: the whole frame letterboxed into the palm
// detector's square, and a rotated hand region cropped for the landmark model.
//
// Pure functions writing into caller-owned buffers (size x size x 3 floats, RGB, values 0..1), so the
// tracker allocates nothing per frame. Sampling is bilinear with pixel centres at whole coordinates.
#pragma once

#include "handpose/hand_region.h"
#include "recognition/hand_detector.h"

namespace gestly::handpose {

// True when the view describes a usable image: pixels present, positive size, rows wide enough.
bool isUsable(const recognition::ImageView& image);

// The whole frame centred in a square of side max(width, height), resampled to size x size; the padding
// is black.
void letterboxTensor(const recognition::ImageView& image, int size, float* out);

// The rotated region, resampled to size x size; outside the frame the nearest edge pixel repeats.
void cropTensor(const recognition::ImageView& image, const HandRegion& region, int size, float* out);

}  // namespace gestly::handpose
