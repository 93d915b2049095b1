// Turns one detected hand into a HandReading: which of the five poses it shows, its side, where its wrist is
// and how large it is in the image.
//
// A pure function with no state, no side effects and no logging: safe on any thread. The frame analysis calls
// it for every hand of every analysed frame, on the camera queue. Every decision is a ratio of joint
// distances to the hand's own palm length, so it does not depend on how far the hand is from the camera.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "recognition/hand_observation.h"
#include "recognition/hand_reading.h"

namespace gestly::recognition {

class HandReader {
 public:
  HandReader() = delete;

  // The state of one long finger. `Up` carries the fingertip in image units.
  struct Up {
    Point tip;
    friend bool operator==(const Up&, const Up&) = default;
  };
  struct Curled {
    friend bool operator==(const Curled&, const Curled&) = default;
  };
  struct Unclear {
    friend bool operator==(const Unclear&, const Unclear&) = default;
  };
  using Finger = std::variant<Up, Curled, Unclear>;

  // The long fingers in the order the reader goes through them.
  enum class LongFinger : std::uint8_t { index, middle, ring, little };

  // `aspect` is the analysed image's width divided by its height. Absent when the hand is not usable at all
  // (no joints, no wrist or middle knuckle, a palm under 0.06 image heights, or an aspect that is not a
  // positive number); a reading may still carry no pose.
  static std::optional<HandReading> read(const HandObservation& hand, double aspect);

  // The state `read` gives one finger of `hand`; Unclear when the hand has no reading. For tests.
  static Finger finger(const HandObservation& hand, double aspect, LongFinger which);
};

}  // namespace gestly::recognition
