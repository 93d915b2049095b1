// The still-scene gate in front of the palm detector: while no hand is followed, a frame that looks like
// the last frame on which the detector found nothing gives the same "no hand" without running it again.
//
// Each analysed frame is shrunk to a grey thumbnail of 32x24 area averages. A frame may reuse the last
// "no hand" when its thumbnail is within kThreshold of that frame's, after a global brightness change is
// taken out, and the detector ran on it less than kRefreshInterval ago; the refresh bounds what a slow
// change (fading light) or a hand the thumbnail cannot see costs, and sets what an empty room costs.
//
// Owned by FrameAnalysis and used on the watcher's queue only. Standard library only; the frame time is
// passed in, never read from a clock. Holds no buffer that grows: a frame costs no allocation.
#pragma once

#include <array>
#include <cstdint>

#include "recognition/hand_detector.h"

namespace gestly::camera {

class StillScene {
 public:
  static constexpr int kWidth = 32;
  static constexpr int kHeight = 24;
  using Thumbnail = std::array<float, static_cast<std::size_t>(kWidth* kHeight)>;

  // The longest a "no hand" is reused: one palm detector run per interval in an empty room.
  static constexpr double kRefreshInterval = 4.0;
  // The largest change of one thumbnail cell, in grey levels (0-255) after the frames' brightness is
  // matched, that still counts as the same scene. Chosen from photos in tests/camera/still_scene_test.cpp:
  //   camera noise on still photos (opencv-doc, 640x480, Gaussian noise of sigma 4 to 12 grey levels per
  //   channel, as dim webcams show, plus 10 % brightness flicker): at most THRESH_NOISE over TEMPLATE
  //   frames of 18 photos;
  //   a hand entering (palm crops of the opencv-doc hand photos, 60 to 160 pixels high, pasted at the
  //   edges and the middle of 18 empty scenes): at least THRESH_HAND, median THRESH_MEDIAN.
  static constexpr float kThreshold = 12.0f;

  // Shrinks `image` to the current thumbnail; false (and no thumbnail) for an unusable image.
  bool sample(const recognition::ImageView& image);
  // True when the current thumbnail may take the remembered "no hand" at `time`.
  [[nodiscard]] bool matches(double time) const;
  // The detector found no hand on the current thumbnail's frame at `time`.
  void remember(double time);
  // Reuse nothing until the detector again finds no hand (a hand was seen, the detector failed, or the
  // camera changed).
  void forget() { remembered_ = false; }

  // The largest cell change between two thumbnails once their mean brightness is matched.
  static float difference(const Thumbnail& a, const Thumbnail& b);
  // The thumbnail of an image, as sample() makes it.
  static void shrink(const recognition::ImageView& image, Thumbnail& out);

  [[nodiscard]] const Thumbnail& current() const { return current_; }

 private:
  Thumbnail current_{};
  Thumbnail reference_{};
  bool sampled_ = false;
  bool remembered_ = false;
  double referenceTime_ = 0;
};

}  // namespace gestly::camera
