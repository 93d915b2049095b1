// Which hand a reading belongs to, as the detector saw it in the image as captured (no mirroring).
//
// Plain value, usable from any thread. One type carries the side from the detector through the hand reading
// and the camera's reports to the shell's texts.
#pragma once

#include <cstdint>
#include <string_view>

namespace gestly::recognition {

enum class Side : std::uint8_t { unknown, left, right };

// "left", "right" or "unknown": the word in log lines.
constexpr std::string_view sideWord(Side side) {
  switch (side) {
    case Side::left:
      return "left";
    case Side::right:
      return "right";
    case Side::unknown:
      break;
  }
  return "unknown";
}

}  // namespace gestly::recognition
