// The application shell: wires the long-lived pieces together, decides when the camera runs (`apply`),
// turns fired gestures into effects (`fire`) and keeps the tray icon, its menu and the live status up to
// date (`refresh`, `show`). It also holds what the user may suspend watching with (a timed pause, and
// stepping aside while another program uses the camera) and the last few fires, which the owner passes on
// to the control bus through onRefreshed and onFired.
//
// Program owns the one AppDelegate and every piece it is lent (AppParts), builds the pieces before the
// delegate and takes them down after it. The delegate owns only its own state: the live status and the
// settings window, once opened. Every method runs on the main thread. Callbacks handed to other pieces
// refer to the delegate without owning it and do nothing once it is gone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/camera_permission.h"
#include "app/device_users.h"
#include "app/notifier.h"
#include "app/ports.h"
#include "app/session_monitor.h"
#include "app/status_text.h"
#include "camera/camera_types.h"
#include "control/fire_history.h"
#include "control/pause.h"
#include "dispatch/clock.h"
#include "dispatch/queue.h"
#include "recognition/pose.h"
#include "recognition/side.h"
#include "settings/settings_store.h"
#include "ui/live_status.h"
#include "ui/login_item.h"
#include "ui/settings_window.h"
#include "ui/translation.h"

namespace gestly::app {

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

// The pieces the delegate works with, lent by their owner for the delegate's whole life.
struct AppParts {
  settings::SettingsStore& store;
  camera::Watcher& watcher;
  Feedback& hud;
  TrayView& statusItem;
  ActionPort& actions;
  CameraPermission& cameraPermission;
  SessionMonitor& session;
  ui::LoginItem& loginItem;
  std::function<bool()> accessibility;     // may synthetic key strokes be posted?
  std::function<std::string()> shortTime;  // the time now in the locale's short format, e.g. "9:41 AM"
  std::function<void(std::string)> log;    // one log line
  std::function<void()> quit;
  ui::SettingsWindowFactory makeSettingsWindow;
  ControlParts control = {};
};

class AppDelegate {
 public:
  AppDelegate(dispatch::Queue& mainQueue, AppParts parts);
  ~AppDelegate();
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // The start-up sequence: menus, callbacks, session changes, first run, the camera permission.
  void start();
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
  // As the menu's "Quit Gestly" (remote control's Quit).
  void quit();
  void windowWillClose();
  // Another launch asked this one to come forward: open the settings window. Answers false.
  bool reopen();

  [[nodiscard]] settings::SettingsStore& store() { return parts_.store; }
  [[nodiscard]] LiveStatus& live() { return live_; }
  // The status line's last event as it stands now (practice lines only while practice is on).
  [[nodiscard]] std::string lastEvent() const;
  [[nodiscard]] bool flashing() const { return flashing_; }
  [[nodiscard]] bool screenAwake() const { return screenAwake_; }
  [[nodiscard]] bool cameraDenied() const { return cameraDenied_; }

  // Pausing, remote control and the fire history.
  void pauseFor(double seconds);
  void pauseUntilRestart();
  void resume();
  void setWatching(bool on);
  void setPractice(bool on);
  [[nodiscard]] const control::Pause& pause() const { return pause_; }
  [[nodiscard]] const control::FireHistory& history() const { return history_; }
  // The status line as the menu shows it.
  [[nodiscard]] const std::string& statusLine() const { return statusLine_; }
  // True while another program has the camera and Gestly has let go of it.
  [[nodiscard]] bool steppedAside() const { return steppedAside_; }
  // Called at the end of every refresh, and after every fire is recorded; set once by the owner.
  std::function<void()> onRefreshed;
  std::function<void(const control::Fire&)> onFired;

 private:
  // Wraps a member call so that it does nothing once the delegate is gone.
  template <typename F>
  auto weakly(F f);
  [[nodiscard]] bool settingsWindowVisible() const;
  void buildStatusMenu();
  TrayView::Actions menuActions();
  void stateChanged(const camera::State& state);
  void complete(Pose pose, const settings::Settings& snapshot, bool test, std::optional<std::string> failure,
                std::string details, const ui::TestDone& done);
  // Pausing, the fire history and the camera's other users.
  void startControl();
  void record(Pose pose, Side side, std::string result);
  void notifyFailure(Pose pose, const std::string& failure);
  void followCameraUsers(const camera::State& state);
  void cameraWanted();
  void cameraFree();
  [[nodiscard]] std::string pausedLine() const;
  // The pause's line ("Paused until 14:30"), absent when not paused.
  [[nodiscard]] std::optional<std::string> pauseText() const;
  [[nodiscard]] StatusInputs statusInputs() const;
  // A Unix time as menus show it: the program's timeAt, or the bare number without one.
  [[nodiscard]] std::string timeText(std::int64_t when) const;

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
  std::string lastFire_;        // the last run's line; empty before the first
  std::string lastPractice_;    // the last practice naming; empty before the first
  bool flashing_ = false;
  control::SystemWallClock systemWall_;
  const dispatch::Clock& wall_;
  control::Pause pause_;
  control::FireHistory history_;
  std::string statusLine_;
  std::string watchedDevice_;  // the device node followed for other users; empty when none
  bool steppedAside_ = false;
  // Callbacks hold a weak reference to this token instead of the delegate.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace gestly::app
