/*
 * Adapts the camera watcher, the chime and the hand detector to the interfaces the application
 * shell works with. Requests are translated and passed down, while watcher events come back up
 * through callbacks installed on construction. The hand detector is loaded only when the first
 * image arrives.
 */
#include "app/adapters.h"

#include <utility>

#include "feedback/chime.h"

namespace gestly::app {

// The lambdas capture this, so the port must still exist whenever the watcher calls one of them.
CameraWatcherPort::CameraWatcherPort(camera::CameraWatcher& watcher, camera::CaptureService& capture)
    : watcher_(watcher), capture_(capture) {
  // The watcher's callbacks are read when each posted block runs, so forwarding through ours is safe.
  watcher_.onTrigger = [this](recognition::Pose pose, std::optional<bool> hand) {
    // Looked up on each event, so the owner may set or clear the handler after construction;
    // without one the event is dropped.
    if (onTrigger) onTrigger(pose, hand);
  };
  watcher_.onState = [this](const camera::State& state) {
    if (!onState) return;
    WatcherState report;
    switch (state.kind) {
      case camera::State::Kind::watching:
        report.kind = WatcherKind::watching;
        break;
      case camera::State::Kind::off:
        report.kind = WatcherKind::off;
        break;
      case camera::State::Kind::noCamera:
        report.kind = WatcherKind::noCamera;
        break;
    }
    report.camera = state.camera;
    onState(report);
  };
  watcher_.onSight = [this](const camera::Sight& sight) {
    if (onSight) onSight(SightReport{sight.hands, sight.pose, sight.isLeft});
  };
}

void CameraWatcherPort::update(const WatcherConfig& config) {
  watcher_.update(config.wanted, config.cameraID, config.poses, config.holdTime, config.reportSight);
}

std::vector<CameraEntry> CameraWatcherPort::cameras() {
  std::vector<CameraEntry> list;
  for (const camera::CameraInfo& info : capture_.cameras()) list.push_back({info.id, info.name});
  return list;
}

void HudFeedback::playFired() {
  feedback::Chime::playFired();
}
void HudFeedback::playFailed() {
  feedback::Chime::playFailed();
}

LazyHandDetector::LazyHandDetector(Loader loader, std::function<void(std::string)> log)
    : loader_(std::move(loader)), log_(std::move(log)) {}

std::optional<std::vector<recognition::HandObservation>> LazyHandDetector::detect(
    const recognition::ImageView& image) {
  if (!tried_) {
    // Set before loading, so a failed load is logged once and not repeated for each image; later
    // calls just return nullopt.
    tried_ = true;
    std::string error;
    detector_ = loader_(&error);
    if (!detector_ && log_) log_(error.empty() ? std::string("hand models could not be loaded") : error);
  }
  if (!detector_) return std::nullopt;
  return detector_->detect(image);
}

void LazyHandDetector::resetTracking() {
  // Before the first detect there is no tracking to reset, and this call does not trigger the
  // load.
  if (detector_) detector_->resetTracking();
}

}  // namespace gestly::app
