#include "camera/camera_watcher.h"

#include <utility>

#include "log/log.h"

namespace gestly::camera {

CameraWatcher::CameraWatcher(dispatch::Queue& mainQueue, const dispatch::Clock& clock,
                             std::unique_ptr<recognition::HandDetector> detector, CaptureService& capture,
                             bool verbose)
    : capture_(capture),
      mainQueue_(mainQueue),
      announcer_(mainQueue, *this),
      analysis_(clock, std::move(detector), verbose, announcer_) {
  // The handlers run on the thread that noticed the event: they only log and enqueue.
  CaptureEvents events;
  events.deviceConnected = [this] { queue_.async([this] { reconcile(); }); };
  events.deviceDisconnected = [this] { queue_.async([this] { reconcile(); }); };
  events.runtimeError = [this](const std::optional<std::string>& description) {
    log::Log::write("camera session error: " + description.value_or("unknown"));
    // Timed by the main queue, whose clock is the program's (or a test's) own; the reconcile itself runs
    // here, if the watcher still exists by then.
    mainQueue_.asyncAfter(retryDelay, [alive = std::weak_ptr<int>(alive_), this] {
      if (alive.lock()) queue_.async([this] { reconcile(); });
    });
  };
  capture_.setEvents(std::move(events));
}

CameraWatcher::~CameraWatcher() {
  // No notification may enqueue once the queue starts winding down.
  capture_.setEvents({});
  queue_.async([this] {
    closing_ = true;
    stopIfRunning();
    if (outputAdded_) capture_.removeOutput();
    if (device_) detach();
  });
  queue_.drain();
}

void CameraWatcher::update(const WatchRequest& request) {
  queue_.async([this, next = request]() mutable {
    wanted_ = next.wanted;
    cameraID_ = std::move(next.cameraID);
    analysis_.poses = std::move(next.poses);
    analysis_.reportSight = next.reportSight;
    analysis_.gesture.holdTime = next.holdTime;
    reconcile();
  });
}

std::vector<CameraInfo> CameraWatcher::cameras() {
  return capture_.cameras();
}

void CameraWatcher::stopIfRunning() {
  if (capture_.isRunning()) capture_.stop();
}

void CameraWatcher::reconcile() {
  if (closing_) return;
  if (!wanted_) {
    // The camera stays attached so that the next start can reuse it.
    stopIfRunning();
    analysis_.gesture.reset();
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
  if (!capture_.isRunning()) capture_.start();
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
  announcer_.post([next](const WatcherCallbacks& callbacks) {
    if (callbacks.onState) callbacks.onState(next);
  });
}

}  // namespace gestly::camera
