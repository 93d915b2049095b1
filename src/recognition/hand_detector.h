// The hand-pose detector as the frame analysis sees it: an image in, at most two hands out.
//
// The real implementation is the inference engine (gestly::handpose); tests use a scripted fake. A
// detector is used from one thread at a time (the camera queue) and may keep state between frames
// (tracking), so each watcher owns its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "recognition/hand_observation.h"

namespace gestly::recognition {

// A borrowed, tightly described RGB image: 3 bytes per pixel, rows `stride` bytes apart, top row first.
struct ImageView {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
};

class HandDetector {
 public:
  virtual ~HandDetector() = default;
  // Hands in detector order, or absent when the detector could not process the frame.
  virtual std::optional<std::vector<HandObservation>> detect(const ImageView& image) = 0;
  // Forgets any tracking state (for example when the camera changes).
  virtual void resetTracking() {}
  // Whether a hand it follows showed an enabled pose on the last frame: while someone holds a gesture, a
  // detector that looks for further hands may look less often.
  virtual void setHolding(bool /*holding*/) {}
};

}  // namespace gestly::recognition
