// The application shell: owns every long-lived piece of the program, wires them together, decides when
// the camera runs (`apply`), turns fired gestures into effects (`fire`) and keeps the tray icon, its menu
// and the live status up to date (`refresh`, `show`).
//
// main() builds one AppDelegate after the QApplication and keeps it for the life of the process. Every
// method runs on the main thread. Callbacks handed to other pieces refer to the delegate without owning
// it and do nothing once it is gone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/live_status.h"
#include "app/ports.h"
#include "dispatch/queue.h"
#include "platform/camera_permission.h"
#include "platform/login_item.h"
#include "platform/session_monitor.h"
#include "recognition/pose.h"
#include "settings/settings_store.h"

namespace gestly::app {

// The pieces main() hands over, in the order the delegate keeps them.
struct AppParts {
  std::unique_ptr<settings::SettingsStore> store;
  std::unique_ptr<Watcher> watcher;
  std::unique_ptr<Feedback> hud;
  std::unique_ptr<TrayView> statusItem;
  std::unique_ptr<ActionPort> actions;
  std::unique_ptr<platform::CameraPermission> cameraPermission;
  std::unique_ptr<platform::SessionMonitor> session;
  std::unique_ptr<platform::LoginItem> loginItem;
  std::function<bool()> accessibility;     // may synthetic key strokes be posted?
  std::function<std::string()> shortTime;  // the time now in the locale's short format, e.g. "9:41 AM"
  std::function<void(std::string)> log;    // one log line
  std::function<void()> quit;
  SettingsWindowFactory makeSettingsWindow;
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
  void show(const SightReport& sight);
  // Names (practice), runs, or ignores a gesture. `hand`: true left, false right, absent unknown.
  void fire(Pose pose, std::optional<bool> hand, bool test);

  void screenSlept();
  void screenWoke();
  void toggleWatching();
  void togglePractice();
  void openSettings();
  void windowWillClose();
  // Another launch asked this one to come forward: open the settings window. Answers false.
  bool applicationShouldHandleReopen();

  [[nodiscard]] settings::SettingsStore& store() { return *store_; }
  [[nodiscard]] LiveStatus& live() { return live_; }
  [[nodiscard]] const std::string& lastEvent() const { return lastEvent_; }
  [[nodiscard]] bool flashing() const { return flashing_; }
  [[nodiscard]] bool screenAwake() const { return screenAwake_; }
  [[nodiscard]] bool cameraDenied() const { return cameraDenied_; }
  [[nodiscard]] SettingsWindow* settingsWindow() { return settingsWindow_.get(); }

 private:
  // Wraps a member call so that it does nothing once the delegate is gone.
  template <typename F>
  auto weakly(F f);
  [[nodiscard]] bool settingsWindowVisible() const;
  void buildStatusMenu();
  TrayView::Actions menuActions();
  void complete(Pose pose, settings::Settings snapshot, bool test, std::optional<std::string> failure);

  dispatch::Queue& mainQueue_;
  std::unique_ptr<settings::SettingsStore> store_;
  LiveStatus live_;
  std::unique_ptr<Watcher> watcher_;
  std::unique_ptr<Feedback> hud_;
  std::unique_ptr<TrayView> statusItem_;
  std::unique_ptr<ActionPort> actions_;
  std::unique_ptr<platform::CameraPermission> cameraPermission_;
  std::unique_ptr<platform::SessionMonitor> session_;
  std::unique_ptr<platform::LoginItem> loginItem_;
  std::function<bool()> accessibility_;
  std::function<std::string()> shortTime_;
  std::function<void(std::string)> log_;
  std::function<void()> quit_;
  SettingsWindowFactory makeSettingsWindow_;

  std::unique_ptr<SettingsWindow> settingsWindow_;
  bool screenAwake_ = true;
  bool cameraDenied_ = false;
  WatcherState watcherState_;
  std::string lastEvent_{kNoGestureYet};
  bool flashing_ = false;
  // Callbacks hold a weak reference to this token instead of the delegate.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace gestly::app
