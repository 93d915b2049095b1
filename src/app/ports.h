// The small interfaces AppDelegate talks through: the camera watcher, the tray, the feedback, the action
// runner and the settings window. main() plugs the real pieces in (camera_adapter, qt_tray,
// settings_window); the delegate's tests plug in fakes that record what they are told.
// Everything here is called on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/live_status.h"
#include "app/status_text.h"
#include "recognition/pose.h"
#include "settings/settings.h"

namespace gestly::settings {
class SettingsStore;
}

namespace gestly::app {

// What `apply` hands the watcher: a copy, so the watcher never reads the settings itself.
struct WatcherConfig {
  bool wanted = false;
  std::optional<std::string> cameraID;
  std::set<Pose> poses;
  double holdTime = 0.5;
  bool reportSight = false;
  friend bool operator==(const WatcherConfig&, const WatcherConfig&) = default;
};

struct WatcherState {
  WatcherKind kind = WatcherKind::off;
  std::string camera;  // the camera's name while watching
  friend bool operator==(const WatcherState&, const WatcherState&) = default;
};

// What one analysed frame showed.
struct SightReport {
  std::int64_t hands = 0;
  std::optional<Pose> pose;
  std::optional<bool> isLeft;
};

class Watcher {
 public:
  virtual ~Watcher() = default;
  // Set once at start-up; called on the main thread.
  std::function<void(Pose, std::optional<bool>)> onTrigger;
  std::function<void(const WatcherState&)> onState;
  std::function<void(const SightReport&)> onSight;
  // Returns at once; takes effect on the watcher's own queue.
  virtual void update(const WatcherConfig& config) = 0;
  virtual std::vector<CameraEntry> cameras() = 0;
};

class TrayView {
 public:
  virtual ~TrayView() = default;
  // The menu's actions, connected once when the menu is built.
  struct Actions {
    std::function<void()> toggleWatching;
    std::function<void()> togglePractice;
    std::function<void()> openSettings;
    std::function<void()> quit;
  };
  virtual void buildMenu(Actions actions) = 0;
  // False when the desktop offers no tray to show the icon in.
  [[nodiscard]] virtual bool available() const = 0;
  virtual void setSymbol(Symbol symbol) = 0;
  virtual void setStatusLine(const std::string& text) = 0;
  virtual void setWatchingChecked(bool checked) = 0;
  virtual void setPracticeChecked(bool checked) = 0;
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
  // Absent on success, or one short lower-case message; called once, later, on the main thread.
  using Completion = std::function<void(std::optional<std::string>)>;
  [[nodiscard]] virtual std::string summary(const settings::GestureAction& action) = 0;
  virtual void run(const settings::GestureAction& action, Completion completion) = 0;
};

class SettingsWindow {
 public:
  virtual ~SettingsWindow() = default;
  [[nodiscard]] virtual bool isVisible() const = 0;
  // Shows the window, brings it to the front as the active window, and leaves no control focused.
  virtual void present() = 0;
};

// Everything the settings window is built from. The references outlive the window.
struct SettingsWindowParts {
  settings::SettingsStore& store;
  LiveStatus& live;
  std::function<void(Pose)> test;  // runs a gesture's action at once ("Test")
  std::function<void()> onClose;   // the window is about to hide
  TrayView::Actions menu;          // for the window's own menu bar
};
using SettingsWindowFactory = std::function<std::unique_ptr<SettingsWindow>(SettingsWindowParts parts)>;

}  // namespace gestly::app
