// The small interfaces AppDelegate talks through besides the camera watcher (camera::Watcher), the action
// runner (actions::Runner) and the settings window (ui::SettingsWindow): the tray and the feedback, and the
// pieces lent for pausing and the fire history. Program plugs the real pieces in (QtTray, and the adapters
// of program/adapters.h); the delegate's tests plug in fakes that record what they are told. Everything
// here is called on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/device_users.h"
#include "app/notifier.h"
#include "app/status_text.h"
#include "dispatch/clock.h"
#include "dispatch/signal.h"
#include "ui/settings_window.h"

namespace gestly::app {

class TrayView {
 public:
  virtual ~TrayView() = default;
  // Builds the menu, once; its items call whoever is connected to `commands` (nobody once the shell
  // has gone: the tray outlives it).
  virtual void buildMenu() = 0;
  using Commands = ui::MenuCommands;
  dispatch::Listeners<Commands> commands;
  // False when the desktop offers no tray to show the icon in.
  [[nodiscard]] virtual bool available() const = 0;
  virtual void setSymbol(Symbol symbol) = 0;
  virtual void setStatusLine(const std::string& text) = 0;
  virtual void setWatchingChecked(bool checked) = 0;
  virtual void setPracticeChecked(bool checked) = 0;
  // Whether watching is paused (the pause items and Resume follow it) and the line saying until when;
  // empty when not paused.
  virtual void setPaused(bool /*paused*/, const std::string& /*text*/) {}
  // The last gestures that fired, one menu line each, newest first; empty hides them.
  virtual void setRecentFires(const std::vector<std::string>& /*lines*/) {}
};

// Chime and HUD. Never blocks, never fails visibly.
class Feedback {
 public:
  virtual ~Feedback() = default;
  virtual void playFired() = 0;
  virtual void playFailed() = 0;
  virtual void showHUD(std::string text) = 0;
};

// The pieces for pausing, the fire history, failure notices and stepping aside for another program that
// wants the camera. Each may be left out: a missing wall clock is the system's, a missing notifier or
// device watch does nothing.
struct ControlParts {
  const dispatch::Clock* wall = nullptr;            // seconds since the Unix epoch
  Notifier* notifier = nullptr;                     // failed actions
  DeviceUsers* cameraUsers = nullptr;               // other programs opening the camera's device node
  std::function<std::string(std::int64_t)> timeAt;  // a Unix time in the locale's short format
  // The day of a Unix time as the end of a pause names it: empty when it is today, else "tomorrow" or
  // the date. Absent: no day is named.
  std::function<std::string(std::int64_t)> dayAt = {};
};

// A Unix time as menus show it: `control.timeAt`, or the bare number without one.
inline std::string timeText(const ControlParts& control, std::int64_t when) {
  return control.timeAt ? control.timeAt(when) : std::to_string(when);
}

}  // namespace gestly::app
