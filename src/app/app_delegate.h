// The application shell: wires the long-lived pieces together, decides when the camera runs (`apply`),
// turns fired gestures into effects (`fire`) and keeps the tray icon, its menu and the live status up to
// date (`refresh`, `show`).
//
// Program owns the one AppDelegate and every piece it is lent (AppParts), builds the pieces before the
// delegate and takes them down after it. The delegate owns only its own state: the live status and the
// settings window, once opened. Every method runs on the main thread. Callbacks handed to other pieces
// refer to the delegate without owning it and do nothing once it is gone.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/ports.h"
#include "camera/camera_types.h"
#include "dispatch/queue.h"
#include "platform/camera_permission.h"
#include "platform/login_item.h"
#include "platform/session_monitor.h"
#include "recognition/pose.h"
#include "recognition/side.h"
#include "settings/settings_store.h"
#include "ui/live_status.h"
#include "ui/settings_window.h"

namespace gestly::app {

// The pieces the delegate works with, lent by their owner for the delegate's whole life.
struct AppParts {
  settings::SettingsStore& store;
  camera::Watcher& watcher;
  Feedback& hud;
  TrayView& statusItem;
  ActionPort& actions;
  platform::CameraPermission& cameraPermission;
  platform::SessionMonitor& session;
  platform::LoginItem& loginItem;
  std::function<bool()> accessibility;     // may synthetic key strokes be posted?
  std::function<std::string()> shortTime;  // the time now in the locale's short format, e.g. "9:41 AM"
  std::function<void(std::string)> log;    // one log line
  std::function<void()> quit;
  ui::SettingsWindowFactory makeSettingsWindow;
};

class AppDelegate {
 public:
  AppDelegate(dispatch::Queue& mainQueue, AppParts parts);
  ~AppDelegate();
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // The start-up sequence: menus, callbacks, session changes, first run, the camera permission.
  void applicationDidFinishLaunching();
  // The one rule for whether the camera is wanted and which poses may fire; ends with refresh().
  void apply();
  // Camera status, live status, status line, check marks and (unless flashing) the tray symbol.
  void refresh();
  // Turns a sight report into LiveStatus.seeing while the camera is watching.
  void show(const camera::Sight& sight);
  // Names (practice), runs, or ignores a gesture.
  // A test's `done` hears how the action ended.
  void fire(Pose pose, Side side, bool test, ui::TestDone done = {});

  void screenSlept();
  void screenWoke();
  void toggleWatching();
  void togglePractice();
  void openSettings();
  void windowWillClose();
  // Another launch asked this one to come forward: open the settings window. Answers false.
  bool applicationShouldHandleReopen();

  [[nodiscard]] settings::SettingsStore& store() { return parts_.store; }
  [[nodiscard]] LiveStatus& live() { return live_; }
  [[nodiscard]] const std::string& lastEvent() const { return lastEvent_; }
  [[nodiscard]] bool flashing() const { return flashing_; }
  [[nodiscard]] bool screenAwake() const { return screenAwake_; }
  [[nodiscard]] bool cameraDenied() const { return cameraDenied_; }

 private:
  // Wraps a member call so that it does nothing once the delegate is gone.
  template <typename F>
  auto weakly(F f);
  [[nodiscard]] bool settingsWindowVisible() const;
  void buildStatusMenu();
  TrayView::Actions menuActions();
  void stateChanged(const camera::State& state);
  void complete(Pose pose, const settings::Settings& snapshot, bool test, std::optional<std::string> failure,
                const ui::TestDone& done);

  // Where answers from other threads leave for the main queue; closed when the delegate goes.
  class Outlet;

  dispatch::Queue& mainQueue_;
  std::shared_ptr<Outlet> outlet_;
  AppParts parts_;
  LiveStatus live_;
  std::unique_ptr<ui::SettingsWindow> settingsWindow_;
  bool screenAwake_ = true;
  bool cameraDenied_ = false;
  camera::State watcherState_;
  bool cameraMissing_ = false;  // the watcher's last run found no camera
  std::string lastEvent_{kNoGestureYet};
  bool flashing_ = false;
  // Callbacks hold a weak reference to this token instead of the delegate.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace gestly::app
