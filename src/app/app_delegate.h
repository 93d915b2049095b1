// The application shell: wires the long-lived pieces together, hands the watcher what the camera rule
// (camera_policy.h) asks for (`apply`), turns fired gestures into effects (`fire`, `complete`) and keeps the
// tray icon, its menu and the live status up to date (`refresh`, `show`). What holds watching back lives
// in Suspensions, the fires the user may look back on in FireLog; both belong to the delegate.
//
// Program owns the one AppDelegate and every piece it is lent (AppParts), builds the pieces before the
// delegate and takes them down after it. The delegate owns only its own state: the live status, the two
// owners above and the settings window, once opened. Every method runs on the main thread. What it hears
// from the lent pieces comes through subscriptions it holds, and what it posts goes through its outlet, so
// nothing reaches it once it is gone.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/gesture_action.h"
#include "app/camera_permission.h"
#include "app/camera_policy.h"
#include "app/fire_log.h"
#include "app/ports.h"
#include "app/session_monitor.h"
#include "app/sight_feed.h"
#include "app/status_text.h"
#include "app/suspensions.h"
#include "camera/camera_types.h"
#include "control/pause.h"
#include "dispatch/outlet.h"
#include "dispatch/queue.h"
#include "dispatch/signal.h"
#include "recognition/pose.h"
#include "recognition/side.h"
#include "settings/settings_store.h"
#include "ui/live_status.h"
#include "ui/login_item.h"
#include "ui/settings_window.h"

namespace gestly::app {

// The pieces the delegate works with, lent by their owner for the delegate's whole life.
struct AppParts {
  settings::SettingsStore& store;
  camera::Watcher& watcher;
  Feedback& hud;
  TrayView& statusItem;
  actions::Runner& actions;
  CameraPermission& cameraPermission;
  SessionMonitor& session;
  ui::LoginItem& loginItem;
  std::function<bool()> accessibility;     // may synthetic key strokes be posted?
  std::function<std::string()> shortTime;  // the time now in the locale's short format, e.g. "9:41 AM"
  std::function<void(std::string)> log;    // one log line
  std::function<void()> quit;
  ui::SettingsWindowFactory makeSettingsWindow;
  ControlParts control = {};
  // The recorder's feed of what the camera sees; absent, nothing records.
  SightFeed* sights = nullptr;
};

class AppDelegate final : public ui::MenuCommands {
 public:
  AppDelegate(dispatch::Queue& mainQueue, AppParts parts);
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;
  ~AppDelegate() override = default;

  // The start-up sequence: menus, subscriptions, session changes, first run, the camera permission.
  void start();
  // Hands the watcher the camera rule's request; ends with refresh().
  void apply();
  // Camera status, live status, status line, check marks and (unless flashing) the tray symbol.
  void refresh();
  // Turns a sight report into LiveStatus.seeing while the camera is watching, and hands it to the recorder.
  void show(const camera::Sight& sight);
  // Names (practice), runs, or ignores a gesture. A test's `done` hears how the action ended.
  void fire(Pose pose, Side side, bool test, ui::TestDone done = {});
  // The same for the own gesture with `id`, by the settings of this moment (the settings window's "Test"
  // of an own gesture comes here too). One deleted meanwhile runs nothing and is logged.
  void fireOwn(const std::string& id, Side side, bool test, ui::TestDone done = {});

  // The menu's commands: the tray's, connected from start() on, and the settings window's.
  void toggleWatching() override;
  void togglePractice() override;
  void openSettings() override;
  // As the menu's "Quit Gestly" (remote control's Quit).
  void quit() override;
  void pauseFor(double seconds) override { suspensions_.pauseFor(seconds); }
  void pauseUntilRestart() override { suspensions_.pauseUntilRestart(); }
  void resume() override { suspensions_.resume(); }
  void setWatching(bool on);
  void setPractice(bool on);
  void windowWillClose();
  // Another launch asked this one to come forward: open the settings window. Answers false.
  bool reopen();

  [[nodiscard]] settings::SettingsStore& store() { return parts_.store; }
  [[nodiscard]] LiveStatus& live() { return live_; }
  [[nodiscard]] Suspensions& suspensions() { return suspensions_; }
  [[nodiscard]] FireLog& fireLog() { return fires_; }
  // The status line's last event as it stands now (practice lines only while practice is on).
  [[nodiscard]] std::string lastEvent() const;
  [[nodiscard]] bool flashing() const { return flashing_; }
  [[nodiscard]] bool cameraDenied() const { return cameraDenied_; }
  // The status line as the menu shows it.
  [[nodiscard]] const std::string& statusLine() const { return statusLine_; }
  // Emitted at the end of every refresh.
  dispatch::Signal<> refreshed;

 private:
  [[nodiscard]] bool settingsWindowVisible() const;
  void stateChanged(const camera::State& state);
  // What fire and fireOwn share once they have found the gesture's setting in `snapshot`.
  void act(const Gesture& gesture, Side side, bool enabled, const settings::GestureAction& action,
           settings::Settings snapshot, bool test, ui::TestDone done);
  void complete(const Gesture& gesture, const settings::Settings& snapshot, bool test,
                std::optional<std::string> failure, std::string details, const ui::TestDone& done);
  [[nodiscard]] CameraPolicy policy() const;
  [[nodiscard]] StatusInputs statusInputs() const;

  AppParts parts_;
  LiveStatus live_;
  control::SystemWallClock systemWall_;
  const dispatch::Clock& wall_;
  Suspensions suspensions_;
  FireLog fires_;
  OwnGestureForms ownForms_;
  std::unique_ptr<ui::SettingsWindow> settingsWindow_;
  bool cameraDenied_ = false;
  camera::State watcherState_;
  bool cameraMissing_ = false;  // the watcher's last run found no camera
  std::string lastFire_;        // the last run's line; empty before the first
  std::string lastPractice_;    // the last practice naming; empty before the first
  bool flashing_ = false;
  std::string statusLine_;
  // Last, so they go first: nothing the delegate hears or posted reaches it while its members go.
  std::vector<dispatch::Subscription> subscriptions_;
  dispatch::Outlet outlet_;
};

}  // namespace gestly::app
