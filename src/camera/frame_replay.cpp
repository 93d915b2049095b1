/*
 * Runs each frame through the analysis and writes the reports as JSON lines. `feed` sets the
 * manual clock, offers the frame to the pacing and then runs the main queue, where the posted
 * reports reach the two handlers connected in the constructor.
 */
#include "camera/frame_replay.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace gestly::camera {
namespace {

std::string timeText(double t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", t);
  return buffer;
}

// The side as the report's "isLeft" field: true, false, or null when unknown.
std::string sideText(recognition::Side side) {
  switch (side) {
    case recognition::Side::left:
      return "true";
    case recognition::Side::right:
      return "false";
    case recognition::Side::unknown:
      break;
  }
  return "null";
}

}  // namespace

AnalysisReplay::AnalysisReplay(std::unique_ptr<recognition::HandDetector> detector, double holdTime,
                               std::set<recognition::Pose> poses, std::ostream& out)
    : out_(out), analysis_(clock_, std::move(detector), false, announcer_) {
  analysis_.poses = std::move(poses);
  analysis_.reportSight = true;
  analysis_.setHoldTime(holdTime);
  subscriptions_.push_back(callbacks_.onSight.connect([this](const Sight& sight) {
    ++analysed_;
    out_ << "{\"t\":" << timeText(time_) << ",\"hands\":" << sight.hands << ",\"pose\":";
    if (sight.pose) {
      out_ << '"' << recognition::rawValue(*sight.pose) << '"';
    } else {
      out_ << "null";
    }
    out_ << ",\"isLeft\":" << sideText(sight.side) << "}\n";
  }));
  subscriptions_.push_back(
      callbacks_.onTrigger.connect([this](recognition::Pose pose, recognition::Side side) {
        ++fired_;
        out_ << "{\"t\":" << timeText(time_) << ",\"fire\":\"" << recognition::rawValue(pose)
             << "\",\"isLeft\":" << sideText(side) << "}\n";
      }));
}

void AnalysisReplay::feed(const recognition::ImageView& image, double time) {
  time_ = time;
  const double now = clockStart + time;
  // A frame at 0 s maps to 1000.0, which the clock already reads; one at 0.5 s sets it to 1000.5.
  // A time that goes back leaves the clock where it is, though the output still prints the time
  // given.
  if (now > clock_.now()) clock_.set(now);
  if (const auto admitted = analysis_.admit()) analysis_.captureOutput(Frame{image, *admitted});
  // The handlers print `time_`, so the reports must run before the next frame replaces it.
  main_.runPending();
  out_.flush();
}

}  // namespace gestly::camera
