// The per-frame path of the camera watcher: pacing, hand detection, reading each hand, the sight report,
// the hold gesture and the announcement of a fired gesture.
//
// Owned by CameraWatcher (and used on its own by gestly-replay). Everything except `admit` runs on the
// watcher's queue; `admit` runs on the capture's thread and reads only the two pacing times, which are
// published atomically. Reports go to the main queue in blocks that read the callback when they run.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "camera/camera_types.h"
#include "camera/capture_service.h"
#include "dispatch/clock.h"
#include "dispatch/queue.h"
#include "recognition/hand_detector.h"
#include "recognition/hold_gesture.h"
#include "recognition/pose.h"

namespace gestly::camera {

// Posts blocks to the main queue that reach the callbacks only while their owner is alive.
class Announcer {
 public:
  Announcer(dispatch::Queue& mainQueue, const WatcherCallbacks& callbacks)
      : mainQueue_(mainQueue), callbacks_(callbacks) {}
  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;

  void post(std::function<void(const WatcherCallbacks&)> call) {
    mainQueue_.async([alive = std::weak_ptr<int>(alive_), callbacks = &callbacks_, call = std::move(call)] {
      if (alive.lock()) call(*callbacks);
    });
  }

 private:
  dispatch::Queue& mainQueue_;
  const WatcherCallbacks& callbacks_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class FrameAnalysis final : public FrameOutput {
 public:
  // Least spacing of analysed frames once no hand has been seen for 2 s, and while hands are about.
  static constexpr double idleInterval = 0.25;
  static constexpr double activeInterval = 0.08;
  // How long after the last frame with a hand the fast pacing lasts.
  static constexpr double activeSpell = 2.0;

  // The clock is borrowed; `announcer` must outlive this object.
  FrameAnalysis(const dispatch::Clock& clock, std::unique_ptr<recognition::HandDetector> detector,
                bool verbose, Announcer& announcer);

  std::optional<double> admit() override;
  void captureOutput(const Frame& frame) override;

  // The watcher's settings, changed only on its queue.
  std::set<recognition::Pose> poses;
  bool reportSight = false;
  recognition::HoldGesture gesture;

  [[nodiscard]] bool verbose() const { return verbose_; }
  // Forgets what the detector tracked (a new camera shows another scene).
  void resetTracking() {
    if (detector_) detector_->resetTracking();
  }

 private:
  [[nodiscard]] bool isDue(double now) const;

  const dispatch::Clock& clock_;
  std::unique_ptr<recognition::HandDetector> detector_;
  const bool verbose_;
  Announcer& announcer_;
  // Written only on the queue; atomic so that `admit` can read them on the capture's thread.
  std::atomic<double> lastProcessed_{0};
  std::atomic<double> lastHandSeen_{0};
};

}  // namespace gestly::camera
