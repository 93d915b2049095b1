// Turns a frame into the float tensors the two models read: the whole frame letterboxed into the palm
// detector's square, and a rotated hand region cropped for the landmark model.
//
// Pure functions writing into caller-owned buffers (size x size x 3 floats, RGB, values 0..1), so the
// tracker allocates nothing per frame. Sampling is bilinear and reads each tensor pixel at its centre: a
// pixel covers a unit square, so tensor pixel u of a grid with step s reads the frame at u * s + s/2 - 1/2
// in pixel-centre coordinates, as MediaPipe's own image-to-tensor step does. Landmarks come back in the
// same continuous coordinates (a fraction of the width or height), so no shift is needed there.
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
