// Replaying recorded frames through the camera watcher's frame analysis, as gestly-replay does: a clip or a
// list of photos goes through the same pacing, reading and hold gesture as live frames, and each analysed
// frame and each fired gesture comes out as one JSON line.
//
// Single-threaded: everything runs on the caller's thread; frames are only borrowed during `feed`.
#pragma once

#include <memory>
#include <ostream>
#include <set>
#include <vector>

#include "camera/frame_analysis.h"
#include "dispatch/clock.h"
#include "dispatch/manual_queue.h"
#include "recognition/hand_detector.h"
#include "recognition/pose.h"

namespace gestly::camera {

// The frame analysis on a media clock of its own, printing what it sees and fires.
class AnalysisReplay {
 public:
  // Where the replay clock starts: a real media clock reads far more than the pacing's first interval.
  static constexpr double clockStart = 1000.0;

  AnalysisReplay(std::unique_ptr<recognition::HandDetector> detector, double holdTime,
                 std::set<recognition::Pose> poses, std::ostream& out);

  // One frame at `time` seconds of the file. Frames must come in non-decreasing time.
  void feed(const recognition::ImageView& image, double time);
  [[nodiscard]] int analysedFrames() const { return analysed_; }
  [[nodiscard]] int fired() const { return fired_; }

 private:
  std::ostream& out_;
  dispatch::ManualClock clock_{clockStart};
  dispatch::ManualQueue main_{clock_};
  WatcherCallbacks callbacks_;
  Announcer announcer_{main_, callbacks_};
  FrameAnalysis analysis_;
  double time_ = 0;
  int analysed_ = 0;
  int fired_ = 0;
  std::vector<dispatch::Subscription> subscriptions_;
};

}  // namespace gestly::camera
