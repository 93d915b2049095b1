// The values the camera watcher reports to the application: what a frame showed, and whether it watches.
//
// Plain values, copied across queues; usable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "recognition/pose.h"

namespace gestly::camera {

// What one analysed frame showed.
struct Sight {
  // Hands the detector found (0 to 2), including hands that gave no reading.
  std::int64_t hands = 0;
  // The pose of the first hand, in detector order, showing any of the five poses, enabled or not.
  std::optional<recognition::Pose> pose;
  // The side of that hand; without a posed hand, the side of the first hand that gave a reading.
  std::optional<bool> isLeft;
  friend bool operator==(const Sight&, const Sight&) = default;
};

// Whether the watcher is watching (and with which camera), off, or without a usable camera.
struct State {
  enum class Kind : std::uint8_t { watching, off, noCamera };
  Kind kind = Kind::off;
  std::string camera;  // the camera's display name; empty unless watching

  static State watching(std::string name) { return {Kind::watching, std::move(name)}; }
  static State off() { return {Kind::off, {}}; }
  static State noCamera() { return {Kind::noCamera, {}}; }
  friend bool operator==(const State&, const State&) = default;
};

// One camera the user can choose: a stable id (kept when the camera is unplugged and plugged back) and the
// name shown to the user.
struct CameraInfo {
  std::string id;
  std::string name;
  friend bool operator==(const CameraInfo&, const CameraInfo&) = default;
};

}  // namespace gestly::camera
