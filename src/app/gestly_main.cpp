#include "app/gestly_main.h"

#include <QApplication>
#include <QLocale>
#include <QTime>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "actions/gesture_action.h"
#include "app/adapters.h"
#include "app/app_delegate.h"
#include "app/qt_main_queue.h"
#include "app/qt_tray.h"
#include "camera/camera_watcher.h"
#include "camera/gst_capture.h"
#include "dispatch/clock.h"
#include "feedback/hud.h"
#include "handpose/hand_tracker.h"
#include "log/log.h"
#include "platform/autostart_login_item.h"
#include "platform/dbus_session_monitor.h"
#include "platform/device_camera_permission.h"
#include "platform/display_check.h"
#include "platform/platform_services.h"
#include "platform/single_instance.h"
#include "settings/settings_store.h"
#include "ui/settings_view.h"

#ifndef GESTLY_VERSION
#define GESTLY_VERSION "0"
#endif

namespace gestly::app {

int runGestly(int argc, char** argv, const RunHooks& hooks) {
  // Without a display Qt aborts with a core dump and a message about platform plugins; say plainly what
  // is missing instead.
  if (const auto problem = platform::displayProblem()) {
    std::fprintf(stderr, "gestly: %s\n", problem->c_str());
    return 1;
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Gestly"));
  QApplication::setOrganizationName(QStringLiteral("Gestly"));
  QApplication::setApplicationVersion(QStringLiteral(GESTLY_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("gestly"));
  // A tray utility: closing the settings window must not end the program.
  QApplication::setQuitOnLastWindowClosed(false);

  platform::SingleInstance instance;
  switch (instance.claim()) {
    case platform::SingleInstance::Outcome::handedOver:
      return 0;
    case platform::SingleInstance::Outcome::unreachable:
      log::Log::write("another Gestly is running but did not answer");
      log::Log::flush();
      return 1;
    case platform::SingleInstance::Outcome::failed:
      log::Log::write("could not check for another running Gestly; running anyway");
      break;
    case platform::SingleInstance::Outcome::primary:
      break;
  }

  // The icon goes up first: the rest (GStreamer's plugin registry on a cold start, the settings file, the
  // desktop's URL handlers) may take a moment, and the user should see at once that Gestly has started.
  // Nothing has been posted to the main queue yet, so handing the icon to the window system here runs
  // no task early.
  auto tray = std::make_unique<QtTray>();
  QtTray& trayRef = *tray;
  tray->show();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);

  if (hooks.beforeStart) hooks.beforeStart();

  QtMainQueue mainQueue;
  dispatch::MonotonicClock clock;
  platform::PlatformServices services = platform::makePlatformServices();
  camera::GstCapture capture;
  actions::ActionRunner runner(mainQueue, *services.urls, *services.keys);

  auto log = [](std::string line) { log::Log::write(std::move(line)); };
  AppParts parts;
  parts.store = std::make_unique<settings::SettingsStore>(*services.dictation);
  auto detector = std::make_unique<LazyHandDetector>(
      [](std::string* error) { return handpose::makeHandDetector(handpose::defaultModelsDir(), error); },
      log);
  camera::CameraWatcher watcher(mainQueue, clock, std::move(detector), capture);
  parts.watcher = std::make_unique<CameraWatcherPort>(watcher, capture);
  feedback::HUD hud(mainQueue, clock, std::move(services.panel));
  parts.hud = std::make_unique<HudFeedback>(hud);
  parts.statusItem = std::move(tray);
  parts.actions = std::make_unique<ActionRunnerPort>(runner);
  parts.cameraPermission = std::make_unique<platform::DeviceCameraPermission>();
  parts.session = std::make_unique<platform::DBusSessionMonitor>();
  parts.loginItem = std::make_unique<platform::AutostartLoginItem>(
      platform::AutostartLoginItem::defaultFile(), QCoreApplication::applicationFilePath().toStdString());
  platform::LoginItem* loginItem = parts.loginItem.get();  // the delegate keeps it for the whole process
  parts.accessibility = [keys = services.keys.get()] { return keys->available(); };
  parts.shortTime = [] {
    return QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat).toStdString();
  };
  parts.log = log;
  parts.quit = [] { QCoreApplication::quit(); };
  SettingsContentFactory content = hooks.settingsContent;
  if (!content) {
    ui::SettingsServices forView;
    forView.accessibility = parts.accessibility;
    forView.cameras = [port = parts.watcher.get()] { return port->cameras(); };
    forView.loginItem = loginItem;
    content = ui::makeSettingsContent(std::move(forView));
  }
  parts.makeSettingsWindow = makeSettingsWindowFactory(std::move(content));

  AppDelegate delegate(mainQueue, std::move(parts));
  instance.onReopen = [&delegate] { delegate.applicationShouldHandleReopen(); };
  delegate.applicationDidFinishLaunching();
  if (hooks.afterStart) hooks.afterStart(delegate, trayRef);

  const int status = QApplication::exec();
  // Quitting ends the process as it is: the camera and the pieces are not taken down one by one. Only
  // the log is flushed, so the last lines written are not lost.
  log::Log::flush();
  std::_Exit(status);
}

}  // namespace gestly::app
