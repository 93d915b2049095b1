// The program: the one place where Gestly is put together. Program owns every long-lived piece, builds
// them in the order they are declared and takes them down in the reverse order; the AppDelegate, the
// settings window and the rest only borrow what they are lent. `run` is the whole process: the display
// check, the QApplication, the one-Gestly-per-user check, the Program and the event loop.
//
// gestly's main() calls run with no overrides. The demo and the test hosts start Gestly the same way and
// put their fakes in only through Overrides (fake cameras are installed in `beforeStart`, probes look at
// the running program in `afterStart`). Everything here runs on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/app_delegate.h"
#include "app/qt_main_queue.h"
#include "app/qt_tray.h"
#include "app/sight_feed.h"
#include "camera/camera_watcher.h"
#include "camera/gst_capture.h"
#include "control/pause.h"
#include "dispatch/clock.h"
#include "dispatch/serial_queue.h"
#include "feedback/hud.h"
#include "platform/control/dbus_control.h"
#include "platform/control/single_instance.h"
#include "platform/control/window_activation.h"
#include "platform/startup/platform_services.h"
#include "program/adapters.h"
#include "settings/settings_file_watch.h"
#include "settings/settings_store.h"

namespace gestly::program {

class Program;

// What a caller other than gestly's main() may change; empty fields leave the real program as it is.
struct Overrides {
  // Once the program knows it has a display and is the only Gestly, and its tray icon is up; before any
  // other piece is built and before the settings and the log are first touched.
  std::function<void()> beforeStart;
  // Once the start-up sequence has run.
  std::function<void(Program&)> afterStart;
};

class Program {
 public:
  // Builds every piece and runs the start-up sequence. Needs the QApplication.
  explicit Program(const Overrides& overrides = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  [[nodiscard]] app::AppDelegate& delegate() { return *delegate_; }
  [[nodiscard]] app::QtTray& tray() { return *tray_; }
  // What the camera sees, for the own-gesture recorder: `sightFeed().feed()` is its ui::HandFeed.
  [[nodiscard]] app::SightFeed& sightFeed() { return *sightFeed_; }
  // Started by a launcher with `launch`'s tokens: its busy feedback ends.
  void started(const platform::HandOver& launch);
  // Another launch asked for the settings window: shown and brought forward with that launch's tokens.
  void reopen(const platform::HandOver& handOver);

 private:
  // The bus's control object, once the start-up sequence has run.
  void startControl();

  // The icon goes up first, before the rest is built.
  std::unique_ptr<app::QtTray> tray_;
  std::unique_ptr<app::QtMainQueue> mainQueue_;
  dispatch::MonotonicClock clock_;
  platform::PlatformServices services_;
  std::unique_ptr<platform::WindowActivation> activation_;
  std::unique_ptr<camera::GstCapture> capture_;
  std::unique_ptr<actions::ActionRunner> runner_;
  // Settings are written on their own queue; it outlives the store, which writes what is pending when it
  // goes.
  std::unique_ptr<dispatch::SerialQueue> settingsQueue_;
  std::unique_ptr<settings::SettingsStore> store_;
  std::unique_ptr<settings::SettingsFileWatch> settingsWatch_;  // reads back edits made by hand
  std::unique_ptr<camera::CameraWatcher> watcher_;
  std::unique_ptr<feedback::HUD> hud_;
  std::unique_ptr<HudFeedback> feedback_;
  std::unique_ptr<CameraPermissionPort> cameraPermission_;
  std::unique_ptr<SessionPort> session_;
  std::unique_ptr<LoginItemPort> loginItem_;
  control::SystemWallClock wallClock_;
  std::unique_ptr<NotifierPort> notifier_;
  std::unique_ptr<CameraUsersPort> cameraUsers_;
  std::unique_ptr<app::SightFeed> sightFeed_;   // the recorder's subscriptions may outlive it
  std::unique_ptr<app::AppDelegate> delegate_;  // goes before everything it borrows
  // Remote control over the session bus: goes before the delegate it reaches.
  std::unique_ptr<DelegateControl> controlTarget_;
  std::unique_ptr<platform::DBusControl> control_;
  // The bus hears the delegate's news through these; they go first, so it never hears a delegate going.
  std::vector<dispatch::Subscription> toControl_;
};

// The whole program; returns the process's exit status once the user has quit and every piece is down.
int run(int argc, char** argv, const Overrides& overrides = {});

// Gestly's version, e.g. "0.1.0".
std::string_view version();

}  // namespace gestly::program
