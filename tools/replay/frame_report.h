// The line gestly-replay prints for one analysed frame: a JSON object with the frame's place in its file
// and what the detector and the hand reader made of it.
//
// Plain functions; the caller gathers the values and prints the line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "recognition/hand_observation.h"

namespace gestly::replay {

struct FrameReport {
  std::string file;
  std::size_t frame = 0;
  double time = 0;
  int width = 0;
  int height = 0;
  // Absent when the detector could not process the frame.
  std::optional<std::vector<recognition::HandObservation>> hands;
};

struct ReportOptions {
  bool landmarks = false;  // include the 21 joints of each hand
};

// One line of JSON, without the line feed. Each hand gives its side ("left", "right" or null), its pose
// as the hand reader sees it (a pose's raw value or null) and, when asked, its joints by name as
// [x, y, confidence] with y growing upward.
std::string frameJson(const FrameReport& report, const ReportOptions& options);

}  // namespace gestly::replay
