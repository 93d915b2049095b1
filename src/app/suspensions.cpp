/*
 * Keeps three facts that hold watching back and emits changed when one moves: screenAwake_ and
 * steppedAside_ live here, set by the session's and the camera users' signals, and the pause lives
 * in pause_, whose own signal is passed on. The texts are worked out from these on demand. Until
 * start has connected them, session and camera-user signals have no effect here.
 */
#include "app/suspensions.h"

#include <utility>

#include "ui/translation.h"

namespace gestly::app {

Suspensions::Suspensions(dispatch::Queue& mainQueue, const dispatch::Clock& wall, const ControlParts& control,
                         std::function<void(std::string)> log)
    : control_(control), log_(std::move(log)), pause_(mainQueue, wall) {
  subscriptions_.push_back(pause_.changed.connect([this] { changed.notify(); }));
}

Suspensions::~Suspensions() {
  if (control_.cameraUsers != nullptr) control_.cameraUsers->stop();
}

void Suspensions::start(SessionMonitor& session) {
  subscriptions_.push_back(session.onSlept.connect([this] { slept(); }));
  subscriptions_.push_back(session.onWoke.connect([this] { woke(); }));
  if (auto* users = control_.cameraUsers) {
    subscriptions_.push_back(users->onWanted.connect([this] { cameraWanted(); }));
    subscriptions_.push_back(users->onFree.connect([this] { cameraFree(); }));
  }
  // Started last, so that a signal sent during the start already finds its handlers.
  session.start();
}

void Suspensions::slept() {
  screenAwake_ = false;
  changed.notify();
}

void Suspensions::woke() {
  // Set before check(), whose changed may already make listeners read screenAwake().
  screenAwake_ = true;
  // A timed pause may have ended while the machine slept; check() tells `changed` itself if so.
  pause_.check();
  changed.notify();
}

void Suspensions::pauseFor(double seconds) {
  if (seconds <= 0) return;
  // Only the log drops the fraction: 90.5 is logged as 90 s, while the pause gets 90.5.
  log_("paused for " + std::to_string(static_cast<long long>(seconds)) + " s");
  pause_.pauseFor(seconds);
}

void Suspensions::pauseUntilRestart() {
  log_("paused until restart");
  pause_.pauseUntilRestart();
}

void Suspensions::resume() {
  if (!pause_.paused()) return;
  log_("resumed");
  pause_.resume();
}

std::optional<std::string> Suspensions::pauseText() const {
  // A pause that ends on another day says which: "Paused until tomorrow 14:27".
  const auto endAt = [this](std::int64_t when) {
    // An unset dayAt or an empty day leaves the time alone.
    const std::string day = control_.dayAt ? control_.dayAt(when) : std::string();
    const std::string time = timeText(control_, when);
    return day.empty() ? time : day + " " + time;
  };
  if (!pause_.paused()) return std::nullopt;
  const std::optional<std::int64_t> until = pause_.until();
  return until ? ui::filled(ui::translated("StatusText", "Paused until %1"), endAt(*until))
               : ui::translated("StatusText", "Paused until Gestly restarts");
}

std::string Suspensions::pausedLine() const {
  if (auto text = pauseText()) return *text;
  if (steppedAside_) return ui::translated("StatusText", "Camera in use by another program");
  return {};
}

void Suspensions::follow(const camera::State& state) {
  auto* users = control_.cameraUsers;
  if (users == nullptr) return;
  if (state.kind == camera::State::Kind::watching) {
    // Only a device node Gestly opened itself; a camera reached through PipeWire has none.
    if (state.devicePath != watchedDevice_) {
      watchedDevice_ = state.devicePath;
      // A path that is empty or cannot be watched is forgotten, so the next watching report with a
      // node tries again.
      if (watchedDevice_.empty() || !users->watch(watchedDevice_)) {
        watchedDevice_.clear();
        users->stop();
      }
    }
  } else if (!steppedAside_ && !watchedDevice_.empty()) {
    // Not watching for any other reason: nobody to step aside for.
    watchedDevice_.clear();
    // Not reached while stepped aside: that watch has to go on, since onFree is what ends stepping
    // aside.
    users->stop();
  }
}

void Suspensions::cameraWanted() {
  // Repeated signals are dropped, so each change is logged and told once.
  if (steppedAside_) return;
  log_("camera wanted by another program: pausing");
  steppedAside_ = true;
  changed.notify();
}

void Suspensions::cameraFree() {
  if (!steppedAside_) return;
  log_("camera free again: watching");
  steppedAside_ = false;
  changed.notify();
}

}  // namespace gestly::app
