// What the hand reader concludes about one detected hand.
//
// Plain value. Geometry is in image units: both axes measured in image heights, y growing upward.
#pragma once

#include <optional>

#include "recognition/pose.h"
#include "recognition/side.h"

namespace gestly::recognition {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct HandReading {
  std::optional<Pose> pose;   // absent when the fingers match none of the five
  Side side = Side::unknown;  // unknown when the detector could not tell
  Point wrist;
  double palm = 0;  // wrist to middle knuckle; at least 0.06 in any reading
  friend bool operator==(const HandReading&, const HandReading&) = default;
};

}  // namespace gestly::recognition
