// One hand as the hand-pose detector reports it: 21 joints with confidences, and the side.
//
// Plain value. Coordinates are normalised to the analysed image: x from 0 to 1 across its width, y from 0
// to 1 up its height (origin at the lower-left corner, y growing toward the top).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "recognition/side.h"

namespace gestly::recognition {

// Joint names, in the landmark models' output order (index = landmark number), grouped by finger.
// clang-format off
enum class Joint : std::uint8_t {
  wrist,
  thumbCMC, thumbMP, thumbIP, thumbTip,
  indexMCP, indexPIP, indexDIP, indexTip,
  middleMCP, middlePIP, middleDIP, middleTip,
  ringMCP, ringPIP, ringDIP, ringTip,
  littleMCP, littlePIP, littleDIP, littleTip,
};
// clang-format on
inline constexpr std::size_t kJointCount = 21;

std::string_view jointName(Joint joint);

struct JointPoint {
  double x = 0;
  double y = 0;
  float confidence = 0;
  friend bool operator==(const JointPoint&, const JointPoint&) = default;
};

// Map from joint to point: an absent entry is a joint the detector did not recognise.
using JointMap = std::array<std::optional<JointPoint>, kJointCount>;

struct HandObservation {
  // Absent when the detector could not give the joints at all (the reader then gives no reading).
  std::optional<JointMap> joints;
  Side chirality = Side::unknown;  // the detector's verdict on which hand this is

  [[nodiscard]] std::optional<JointPoint> joint(Joint j) const {
    if (!joints) return std::nullopt;
    return (*joints)[static_cast<std::size_t>(j)];
  }
  void set(Joint j, JointPoint p) {
    if (!joints) joints.emplace();
    (*joints)[static_cast<std::size_t>(j)] = p;
  }
  friend bool operator==(const HandObservation&, const HandObservation&) = default;
};

}  // namespace gestly::recognition
