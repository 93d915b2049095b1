// What holds watching back besides the settings: a pause the user asked for, stepping aside while another
// program uses the camera, and the screen nobody can look at (displays asleep, session locked or switched
// away). One owner for the three, so that the camera rule reads one answer and the texts say which it is.
//
// Owned by AppDelegate; lives on the main queue it is handed, like the session monitor and the device
// watch it listens to (both lent, both outliving it). `changed` is emitted on that queue after any of the
// three has changed and the new state is visible; its texts follow the same moment.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ports.h"
#include "app/session_monitor.h"
#include "camera/camera_types.h"
#include "control/pause.h"
#include "dispatch/clock.h"
#include "dispatch/queue.h"
#include "dispatch/signal.h"

namespace gestly::app {

class Suspensions {
 public:
  // `wall` gives seconds since the Unix epoch; it and `control`'s pieces are borrowed for the whole life.
  Suspensions(dispatch::Queue& mainQueue, const dispatch::Clock& wall, const ControlParts& control,
              std::function<void(std::string)> log);
  ~Suspensions();
  Suspensions(const Suspensions&) = delete;
  Suspensions& operator=(const Suspensions&) = delete;

  // Listens to the session and to the camera's other users, and starts the session monitor.
  void start(SessionMonitor& session);
  dispatch::Signal<> changed;

  void pauseFor(double seconds);
  void pauseUntilRestart();
  void resume();
  // Follows the watcher's reports: the device node it opened is watched for other users while it watches.
  void follow(const camera::State& state);

  [[nodiscard]] bool screenAwake() const { return screenAwake_; }
  // True while another program has the camera and Gestly has let go of it.
  [[nodiscard]] bool steppedAside() const { return steppedAside_; }
  // A pause or another program: the camera is let go of whatever else wants it.
  [[nodiscard]] bool holdsCamera() const { return pause_.paused() || steppedAside_; }
  [[nodiscard]] const control::Pause& pause() const { return pause_; }
  // "Paused until 14:30" (a day named when it is not today), "Paused until Gestly restarts"; absent when
  // not paused.
  [[nodiscard]] std::optional<std::string> pauseText() const;
  // The tray's line for a pause or a borrowed camera; empty for neither.
  [[nodiscard]] std::string pausedLine() const;

 private:
  void slept();
  void woke();
  void cameraWanted();
  void cameraFree();

  const ControlParts& control_;
  std::function<void(std::string)> log_;
  control::Pause pause_;
  bool screenAwake_ = true;
  bool steppedAside_ = false;
  std::string watchedDevice_;  // the device node followed for other users; empty when none
  std::vector<dispatch::Subscription> subscriptions_;
};

}  // namespace gestly::app
