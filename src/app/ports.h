// The small interfaces AppDelegate talks through besides the camera watcher (camera::Watcher) and the
// settings window (ui::SettingsWindow): the tray, the feedback and the action runner. Program plugs the
// real pieces in (QtTray, and the adapters of program/adapters.h); the delegate's tests plug in fakes that
// record what they are told. Everything here is called on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/status_text.h"
#include "settings/settings.h"
#include "ui/settings_window.h"

namespace gestly::app {

class TrayView {
 public:
  virtual ~TrayView() = default;
  // The menu's actions, connected once when the menu is built.
  using Actions = ui::MenuActions;
  virtual void buildMenu(Actions actions) = 0;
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

class ActionPort {
 public:
  virtual ~ActionPort() = default;
  // `failure`: absent on success, or one short lower-case message; `details`: a failed command's last
  // lines of standard error, else empty. Called once, later, on the main thread.
  using Completion = std::function<void(std::optional<std::string> failure, std::string details)>;
  [[nodiscard]] virtual std::string summary(const settings::GestureAction& action) = 0;
  virtual void run(const settings::GestureAction& action, Completion completion) = 0;
};

}  // namespace gestly::app
