/*
 * Turns the detector's result for one frame into a line of JSON, running the hand reader on each
 * hand to get its pose. The ordered JSON type keeps the keys in the order they are set here.
 */
#include "frame_report.h"

#include <nlohmann/json.hpp>

#include "recognition/hand_reader.h"
#include "recognition/pose.h"

namespace gestly::replay {

namespace {

nlohmann::ordered_json side(recognition::Side chirality) {
  switch (chirality) {
    case recognition::Side::left:
      return "left";
    case recognition::Side::right:
      return "right";
    case recognition::Side::unknown:
      break;
  }
  // Reached for an unknown side, which prints as null.
  return nullptr;
}

}  // namespace

std::string frameJson(const FrameReport& report, const ReportOptions& options) {
  nlohmann::ordered_json line;
  line["file"] = report.file;
  line["frame"] = report.frame;
  line["time"] = report.time;
  line["width"] = report.width;
  line["height"] = report.height;
  // A failed detector gives null and an error; a frame without hands gives an empty array.
  if (!report.hands) {
    line["hands"] = nullptr;
    line["error"] = "detector failed";
    return line.dump();
  }
  // The cast avoids integer division: 640x480 gives 1.33, not 1. A height of 0 falls back to 1.
  const double aspect = report.height > 0 ? static_cast<double>(report.width) / report.height : 1.0;
  nlohmann::ordered_json hands = nlohmann::ordered_json::array();
  for (const auto& hand : *report.hands) {
    nlohmann::ordered_json entry;
    entry["side"] = side(hand.chirality);
    const auto reading = recognition::HandReader::read(hand, aspect);
    // Both a hand that cannot be read and one in no known pose print null.
    if (reading && reading->pose) {
      entry["pose"] = std::string(recognition::rawValue(*reading->pose));
    } else {
      entry["pose"] = nullptr;
    }
    if (options.landmarks) {
      nlohmann::ordered_json joints = nlohmann::ordered_json::object();
      for (std::size_t i = 0; i < recognition::kJointCount; ++i) {
        const auto joint = static_cast<recognition::Joint>(i);
        const auto point = hand.joint(joint);
        // A joint that was not found is left out, not printed as null.
        if (!point) continue;
        joints[std::string(recognition::jointName(joint))] = {point->x, point->y, point->confidence};
      }
      entry["landmarks"] = std::move(joints);
    }
    hands.push_back(std::move(entry));
  }
  line["hands"] = std::move(hands);
  return line.dump();
}

}  // namespace gestly::replay
