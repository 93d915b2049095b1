// The still-scene gate in front of the palm detector: while no hand is followed, a frame that looks like
// the last frame the detector searched whole and found nothing on gives the same "no hand" without
// running it again.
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
  static constexpr double kRefreshInterval = 5.0;
  // The largest change of a block of 2x2 cells, in grey levels (0-255) after the frames' brightness is
  // matched, that still counts as the same scene. Measured by tests/camera/still_scene_test.cpp on 10
  // opencv-doc photos at 640x480 with Gaussian noise and frame-to-frame brightness flicker:
  //   camera noise, bright (sigma 3, 2 % flicker) 2.2, office (sigma 6, 4 %) 1.3, dim (light x0.35,
  //   sigma 12, 10 % flicker, as webcams show in dim light) 2.7 at most;
  //   a hand coming in (the middle of 5 palm photos, 60 and 120 pixels high, at the edges, a corner and
  //   the middle of each scene, 900 placements per light) at least 10.1 bright, 8.1 office, 3.7 dim
  //   (medians 67, 53, 22).
  // A small hand in a dim room is the narrow case, so the threshold sits just above the dim noise: real
  // noise above it only costs a detector run, a hand below it would be missed until the next refresh.
  static constexpr float kThreshold = 3.0f;

  // Shrinks `image` to the current thumbnail; false (and no thumbnail) for an unusable image.
  bool sample(const recognition::ImageView& image);
  // True when the current thumbnail may take the remembered "no hand" at `time`.
  [[nodiscard]] bool matches(double time) const;
  // The detector, following no hand, searched the current thumbnail's frame at `time` and found none.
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
