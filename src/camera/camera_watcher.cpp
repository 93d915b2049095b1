#include "camera/camera_watcher.h"

#include <utility>

#include "log/log.h"

namespace gestly::camera {

CameraWatcher::CameraWatcher(dispatch::Queue& mainQueue, const dispatch::Clock& clock,
                             std::unique_ptr<recognition::HandDetector> detector, CaptureService& capture,
                             bool verbose)
    : capture_(capture),
      outlet_(mainQueue),
      announcer_(mainQueue, *this),
      analysis_(clock, std::move(detector), verbose, announcer_) {
  // The handlers run on the thread that noticed the event: they only log and enqueue.
  CaptureEvents events;
  events.deviceConnected = [this] { scheduleReconcile(); };
  events.deviceDisconnected = [this] { scheduleReconcile(); };
  events.runtimeError = [this](const std::optional<std::string>& description) {
    log::Log::write("camera session error: " + description.value_or("unknown"));
    // Timed by the main queue, whose clock is the program's (or a test's) own; the reconcile itself runs
    // here, if the watcher still exists by then.
    outlet_.postAfter(retryDelay, [this] { scheduleReconcile(); });
  };
  capture_.setEvents(std::move(events));
}

CameraWatcher::~CameraWatcher() {
  {
    // Reconciles still waiting do nothing now, and a start in progress gives up: quitting waits for
    // neither.
    std::lock_guard lock(requestMutex_);
    closing_ = true;
    starting_.request_stop();
  }
  // No notification may enqueue once the queue starts winding down.
  capture_.setEvents({});
  queue_.async([this] {
    stopIfRunning();
    if (outputAdded_) capture_.removeOutput();
    if (device_) detach();
  });
  queue_.drain();
}

void CameraWatcher::update(const WatchRequest& request) {
  {
    std::lock_guard lock(requestMutex_);
    // A start for a camera no longer wanted is abandoned; one that a newer request still wants goes on.
    if (!request.wanted || request.cameraID != startingCameraID_) starting_.request_stop();
    latest_ = request;
    lastRequest_ = std::chrono::steady_clock::now();
  }
  scheduleReconcile();
}

void CameraWatcher::scheduleReconcile() {
  {
    std::lock_guard lock(requestMutex_);
    if (closing_ || reconcileWaiting_) return;
    reconcileWaiting_ = true;
  }
  queue_.async([this] { applyLatest(); });
}

void CameraWatcher::applyLatest() {
  std::optional<WatchRequest> next;
  {
    std::lock_guard lock(requestMutex_);
    reconcileWaiting_ = false;
    next.swap(latest_);
  }
  if (next) {
    wanted_ = next->wanted;
    cameraID_ = std::move(next->cameraID);
    analysis_.poses = std::move(next->poses);
    analysis_.reportSight = next->reportSight;
    analysis_.setHoldTime(next->holdTime);
    analysis_.setOwnGestures(next->ownGestures);
  }
  reconcile();
}

std::vector<CameraInfo> CameraWatcher::cameras() {
  return capture_.cameras();
}

void CameraWatcher::stopIfRunning() {
  if (capture_.isRunning()) capture_.stop();
}

void CameraWatcher::reconcile() {
  {
    std::lock_guard lock(requestMutex_);
    if (closing_) return;
  }
  if (!wanted_) {
    // The camera stays attached so that the next start can reuse it.
    stopIfRunning();
    analysis_.resetGesture();
    report(State::off());
    return;
  }

  std::optional<CameraDevice> chosen;
  if (cameraID_) {
    if (auto preferred = capture_.device(*cameraID_); preferred && preferred->connected) chosen = preferred;
  }
  if (!chosen) chosen = capture_.defaultDevice();
  if (!chosen) {
    stopIfRunning();
    detach();
    report(State::noCamera());
    return;
  }

  if (!device_ || device_->id != chosen->id) {
    if (!attach(*chosen)) {
      stopIfRunning();
      report(State::noCamera());
      return;
    }
  }
  if (!capture_.isRunning()) {
    std::stop_token giveUp;
    {
      std::lock_guard lock(requestMutex_);
      // A newer request is waiting: it decides whether to start at all.
      if (closing_ || latest_) return;
      if (settleFirst_) {
        // Requests are still coming: look again once they have stopped for the settle time.
        const std::chrono::duration<double> quiet = std::chrono::steady_clock::now() - lastRequest_;
        if (quiet.count() < settleTime) {
          settled_ = queue_.asyncAfter(settleTime - quiet.count(), [this] { scheduleReconcile(); });
          return;
        }
        settleFirst_ = false;
      }
      starting_ = std::stop_source();
      startingCameraID_ = cameraID_;
      giveUp = starting_.get_token();
    }
    capture_.start(giveUp);
    // Superseded while starting: the reconcile queued by the newer request (or the end) takes over.
    if (giveUp.stop_requested()) {
      settleFirst_ = true;
      return;
    }
  }
  report(capture_.isRunning() ? State::watching(chosen->name, chosen->devicePath) : State::noCamera());
}

bool CameraWatcher::attach(const CameraDevice& chosen) {
  detach();
  if (!capture_.attachInput(chosen.id)) {
    log::Log::write("cannot open " + chosen.name);
    return false;
  }
  if (!outputAdded_) {
    if (!capture_.addOutput(analysis_, queue_)) {
      log::Log::write("cannot read frames from " + chosen.name);
      return false;
    }
    outputAdded_ = true;
  }
  capture_.setLowestFrameRate();
  // Tracking from another camera's frames would only mislead the detector.
  analysis_.resetTracking();
  device_ = chosen;
  return true;
}

void CameraWatcher::detach() {
  capture_.removeInputs();
  device_.reset();
}

void CameraWatcher::report(const State& next) {
  if (next == state_) return;
  state_ = next;
  switch (next.kind) {
    case State::Kind::off:
      log::Log::write("stopped watching");
      break;
    case State::Kind::noCamera:
      log::Log::write("no usable camera");
      break;
    case State::Kind::watching:
      log::Log::write("watching with " + next.camera);
      break;
  }
  announcer_.post([next](WatcherCallbacks& callbacks) { callbacks.onState.notify(next); });
}

}  // namespace gestly::camera
