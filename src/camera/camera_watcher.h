// CameraWatcher owns the camera: it chooses and follows the camera, starts and stops capture, recovers
// from capture errors, analyses frames and reports fired gestures, sights and its state.
//
// Program creates one at start-up and keeps it; the shell drives it through camera::Watcher. All of its
// state lives on its serial queue "gestly.camera", where the session is configured, started and stopped
// (blocking calls) and frames are analysed; `update` may be called from any thread and only enqueues.
// Requests are merged: the camera follows only the latest one, at most one camera transition runs at a
// time, and a start that a newer request (or the watcher's end) has made pointless gives up at once.
// Once a start has had to give up, the next one waits until requests have stopped coming for
// `settleTime`, so that a flood of switches starts the camera once, after it, rather than over and over. The
// signals are connected on the main thread and always emitted on the main queue, in blocks that reach the
// slots connected when they run. The watcher is destroyed on the main thread. The
// capture service is borrowed and must outlive the watcher.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "camera/camera_types.h"
#include "camera/capture_service.h"
#include "camera/frame_analysis.h"
#include "dispatch/clock.h"
#include "dispatch/outlet.h"
#include "dispatch/queue.h"
#include "dispatch/serial_queue.h"
#include "recognition/hand_detector.h"
#include "recognition/pose.h"

namespace gestly::camera {

class CameraWatcher final : public Watcher {
 public:
  using Sight = camera::Sight;
  using State = camera::State;

  // How long after a capture error the session is reconciled again, timed on the main queue.
  static constexpr double retryDelay = 2.0;
  // How long requests must have stopped coming before a start follows one that had to give up.
  static constexpr double settleTime = 0.3;

  // `verbose`: the user default of that name, read by the caller.
  CameraWatcher(dispatch::Queue& mainQueue, const dispatch::Clock& clock,
                std::unique_ptr<recognition::HandDetector> detector, CaptureService& capture, bool verbose);
  // Stops capture and takes the frame output away; must not run on the watcher's queue.
  ~CameraWatcher() override;
  CameraWatcher(const CameraWatcher&) = delete;
  CameraWatcher& operator=(const CameraWatcher&) = delete;

  // What the application wants watched. Stored without checks on the queue, then reconciled.
  void update(const WatchRequest& request) override;
  // The capture service's list.
  std::vector<CameraInfo> cameras() override;

  // The watcher's queue. Tests and tools drain it; nothing else should post to it.
  dispatch::SerialQueue& queue() { return queue_; }

 private:
  // Any thread: makes sure one reconcile, taking the latest request, is waiting on the queue.
  void scheduleReconcile();
  void applyLatest();
  void reconcile();
  bool attach(const CameraDevice& chosen);
  void detach();
  void report(const State& next);
  void stopIfRunning();

  CaptureService& capture_;
  // Gone with the watcher: a retry still waiting on the main queue then does nothing.
  dispatch::Outlet outlet_;
  Announcer announcer_;
  FrameAnalysis analysis_;

  // Shared with the threads that request: the latest request not yet taken by the queue, whether a
  // reconcile is waiting for it, the start in progress and the camera it is for.
  std::mutex requestMutex_;
  std::optional<WatchRequest> latest_;
  bool reconcileWaiting_ = false;
  std::stop_source starting_;
  std::optional<std::string> startingCameraID_;
  std::chrono::steady_clock::time_point lastRequest_;
  bool closing_ = false;  // set by the destructor: nothing may start capture again

  // Queue-owned state.
  bool wanted_ = false;
  std::optional<std::string> cameraID_;
  std::optional<CameraDevice> device_;
  bool outputAdded_ = false;
  State state_ = State::off();
  bool settleFirst_ = false;  // the last start gave up for a newer request
  dispatch::WorkItem settled_;

  dispatch::SerialQueue queue_{"gestly.camera"};  // after the state its tasks touch
};

}  // namespace gestly::camera
