// The settings window's frame: a top-level window titled "Gestly Settings", 560 by 760 where the screen
// has room (else the screen's free area, with the content scrolling), placed on screen, with the commands
// that belong to a settings window as its shortcuts: Ctrl+, (settings), Ctrl+Q (quit), Ctrl+W and Esc
// (close). Created by AppDelegate on the first opening and kept: closing only hides it. Main thread only.
//
// The shell talks to the window through SettingsWindow, so its tests plug in a fake. The content is built
// by a SettingsContentFactory (makeSettingsContent gives the real one); until one is given the window is
// empty.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "actions/gesture_action.h"
#include "recognition/pose.h"
#include "settings/settings_store.h"
#include "ui/live_status.h"

class QWidget;

namespace gestly::ui {

// The program's commands, for the tray's status menu, the settings window's shortcuts and its pause menu;
// implemented by the shell. The window is the shell's own and calls it directly; the tray outlives the
// shell and calls it only while the shell is connected to it.
class MenuCommands {
 public:
  virtual ~MenuCommands() = default;
  virtual void toggleWatching() = 0;
  virtual void togglePractice() = 0;
  virtual void openSettings() = 0;
  virtual void quit() = 0;
  virtual void pauseFor(double seconds) = 0;
  virtual void pauseUntilRestart() = 0;
  virtual void resume() = 0;
};

class SettingsWindow {
 public:
  virtual ~SettingsWindow() = default;
  [[nodiscard]] virtual bool isVisible() const = 0;
  // Shows the window, brings it to the front as the active window, and leaves no control focused.
  virtual void present() = 0;
};

// Told once when a tested action has finished: `failure` is absent on success, or what went wrong;
// `details` is the last lines a failed command wrote to standard error, empty otherwise.
using TestDone = actions::Completion;

// Everything the settings window is built from. The references outlive the window.
struct SettingsWindowParts {
  settings::SettingsStore& store;
  LiveStatus& live;
  // Runs a gesture's action at once ("Test"); `done` may be empty.
  std::function<void(recognition::Pose, TestDone done)> test;
  std::function<void()> onClose;  // the window is about to hide
  MenuCommands& menu;             // for the window's shortcuts and its pause menu
};
using SettingsWindowFactory = std::function<std::unique_ptr<SettingsWindow>(SettingsWindowParts parts)>;

// Builds the window's content from the parts; the window takes ownership of the widget.
using SettingsContentFactory = std::function<QWidget*(const SettingsWindowParts& parts)>;

SettingsWindowFactory makeSettingsWindowFactory(SettingsContentFactory content = {});

}  // namespace gestly::ui
