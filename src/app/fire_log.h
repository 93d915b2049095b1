// The fires the user may look back on: the last few in the tray menu and on the control bus, and a desktop
// notice for each run that failed. Runs from the settings window's Test button are the user's own
// try-outs and never come here.
//
// Owned by AppDelegate; main thread only. The tray, the wall clock and `control`'s pieces are borrowed for
// the whole life. `fired` is emitted after each fire is recorded, with the fire as the history keeps it.
#pragma once

#include <optional>
#include <string>

#include "app/ports.h"
#include "app/status_text.h"
#include "control/fire_history.h"
#include "dispatch/clock.h"
#include "dispatch/signal.h"
#include "recognition/pose.h"
#include "recognition/side.h"
#include "settings/settings.h"

namespace gestly::app {

class FireLog {
 public:
  FireLog(TrayView& tray, const dispatch::Clock& wall, const ControlParts& control);
  FireLog(const FireLog&) = delete;
  FireLog& operator=(const FireLog&) = delete;

  // A gesture only named in practice mode.
  void named(const Gesture& gesture, recognition::Side side);
  // A run that has ended: `failure` absent on success.
  void ran(const Gesture& gesture, recognition::Side side, settings::ActionKind kind,
           const std::optional<std::string>& failure);

  [[nodiscard]] const control::FireHistory& history() const { return history_; }
  dispatch::Signal<const control::Fire&> fired;

 private:
  void record(const Gesture& gesture, recognition::Side side, std::string result);

  TrayView& tray_;
  const dispatch::Clock& wall_;
  const ControlParts& control_;
  control::FireHistory history_;
};

}  // namespace gestly::app
