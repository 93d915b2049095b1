#include "program/program.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QLibraryInfo>
#include <QLocale>
#include <QTime>
#include <QTranslator>
#include <QUrl>
#include <cstdio>
#include <utility>

#include "handpose/hand_tracker.h"
#include "log/log.h"
#include "platform/control/single_instance.h"
#include "platform/desktop/desktop_preferences.h"
#include "platform/desktop/display_check.h"
#include "platform/desktop/qt_messages.h"
#include "platform/desktop/user_defaults.h"
#include "platform/session/bus_loss.h"
#include "platform/session/quit_signals.h"
#include "ui/about_box.h"
#include "ui/settings_view.h"
#include "ui/settings_window.h"

#ifndef GESTLY_VERSION
#define GESTLY_VERSION "0"
#endif

namespace gestly::program {

namespace {

// The words on screen in the user's language: Qt's own (standard buttons, a text field's menu) from the
// system's Qt translations, Gestly's from the catalogue built into the program. A language without either
// stays English; log lines and stored files are English whatever the language.
void installTranslations(QTranslator& qt, QTranslator& own) {
  const QLocale locale;
  if (qt.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
              QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&qt);
  }
  if (own.load(locale, QStringLiteral("gestly"), QStringLiteral("_"),
               QStringLiteral(":/gestly/translations"))) {
    QCoreApplication::installTranslator(&own);
  }
}

}  // namespace

Program::Program(const Overrides& overrides) {
  // The icon goes up first: the rest (GStreamer's plugin registry on a cold start, the settings file, the
  // desktop's URL handlers) may take a moment, and the user should see at once that Gestly has started.
  // Nothing has been posted to the main queue yet, so handing the icon to the window system here runs
  // no task early.
  tray_ = std::make_unique<app::QtTray>();
  tray_->show();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);

  if (overrides.beforeStart) overrides.beforeStart();

  auto log = [](std::string line) { log::Log::write(std::move(line)); };
  mainQueue_ = std::make_unique<app::QtMainQueue>();
  services_ = platform::makePlatformServices();
  activation_ = std::make_unique<platform::WindowActivation>(services_.wayland);
  log(app::startedLogLine(GESTLY_VERSION, services_.choice.message));
  capture_ = std::make_unique<camera::GstCapture>();
  runner_ = std::make_unique<actions::ActionRunner>(*mainQueue_, *services_.urls, *services_.keys);
  settingsQueue_ = std::make_unique<dispatch::SerialQueue>("gestly.settings");
  store_ = std::make_unique<settings::SettingsStore>(*services_.urlHandlers, *mainQueue_, *settingsQueue_);
  settingsWatch_ = std::make_unique<settings::SettingsFileWatch>(*store_, *mainQueue_);
  watcher_ = std::make_unique<camera::CameraWatcher>(
      *mainQueue_, clock_,
      std::make_unique<LazyHandDetector>(
          [](std::string* error) { return handpose::makeHandDetector(handpose::defaultModelsDir(), error); },
          log),
      *capture_, platform::readVerboseDefault());
  hud_ = std::make_unique<feedback::HUD>(*mainQueue_, clock_, std::move(services_.panel),
                                         platform::reduceMotion, platform::compositorActive);
  feedback_ = std::make_unique<HudFeedback>(*hud_);
  cameraPermission_ = std::make_unique<CameraPermissionPort>();
  session_ = std::make_unique<SessionPort>();
  loginItem_ = std::make_unique<LoginItemPort>(platform::AutostartLoginItem::defaultFile(),
                                               QCoreApplication::applicationFilePath().toStdString());
  notifier_ = std::make_unique<NotifierPort>();
  cameraUsers_ = std::make_unique<CameraUsersPort>(*mainQueue_);
  sightFeed_ = std::make_unique<app::SightFeed>();

  auto accessibility = [keys = services_.keys.get()] { return keys->available(); };
  ui::SettingsServices forWindow;
  forWindow.accessibility = accessibility;
  forWindow.cameras = [watcher = watcher_.get()] { return watcher->cameras(); };
  forWindow.loginItem = loginItem_.get();
  forWindow.log = log;
  forWindow.trayAvailable = [tray = tray_.get()] { return tray->available(); };
  forWindow.keyPath = services_.choice.keyPath;
  forWindow.requestKeyAccess = services_.requestKeyAccess;
  // "Add a Gesture…": the recording's steps run on the main queue.
  forWindow.recorderQueue = mainQueue_.get();
  forWindow.recorderClock = &clock_;
  // The camera's hands for the recorder: while it listens the delegate asks the watcher for sights.
  forWindow.handFeed = sightFeed_->feed();
  // An own gesture's "Test" goes through the delegate, as a pose's does. The window exists only once the
  // delegate does.
  forWindow.testOwn = [this](const std::string& id, ui::TestDone done) {
    delegate_->fireOwn(id, recognition::Side::unknown, true, std::move(done));
  };

  // The tray's "Help" and "About Gestly".
  tray_->setHelpActions(
      [] { QDesktopServices::openUrl(QUrl(QString::fromStdString(ui::fileUrl(ui::defaultHelpPage())))); },
      [] { ui::showAboutBox(nullptr, GESTLY_VERSION); });

  delegate_ = std::make_unique<app::AppDelegate>(
      *mainQueue_,
      app::AppParts{
          *store_, *watcher_, *feedback_, *tray_, *runner_, *cameraPermission_, *session_, *loginItem_,
          accessibility,
          [] { return QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat).toStdString(); },
          log,
          [] {
            // The menu's Quit (a signal logs its own line).
            log::Log::write("quitting");
            QCoreApplication::quit();
          },
          ui::makeSettingsWindowFactory(ui::makeSettingsContent(std::move(forWindow))),
          app::ControlParts{&wallClock_, notifier_.get(), cameraUsers_.get(),
                            [](std::int64_t when) {
                              return QLocale::system()
                                  .toString(QDateTime::fromSecsSinceEpoch(when).time(), QLocale::ShortFormat)
                                  .toStdString();
                            },
                            [](std::int64_t when) {
                              return pauseDayText(QDateTime::fromSecsSinceEpoch(when),
                                                  QDateTime::currentDateTime(), QLocale::system());
                            }},
          sightFeed_.get()});
  delegate_->start();
  startControl();
  if (overrides.afterStart) overrides.afterStart(*this);
}

void Program::started(const platform::HandOver& launch) {
  activation_->started(launch);
}

void Program::reopen(const platform::HandOver& handOver) {
  activation_->bringForward(handOver, [this] { delegate_->reopen(); });
}

void Program::startControl() {
  controlTarget_ = std::make_unique<DelegateControl>(*delegate_);
  control_ = std::make_unique<platform::DBusControl>(*controlTarget_);
  toControl_.push_back(delegate_->refreshed.connect([control = control_.get()] { control->stateChanged(); }));
  toControl_.push_back(delegate_->fireLog().fired.connect(
      [control = control_.get()](const control::Fire& fire) { control->fired(fire); }));
  control_->start();
}

Program::~Program() = default;

std::string_view version() {
  return GESTLY_VERSION;
}

int run(int argc, char** argv, const Overrides& overrides) {
  // Qt's failures that end the process inside Qt are said plainly and reach the log.
  const platform::QtMessageWatch qtMessages;
  // Without a display Qt aborts with a core dump and a message about platform plugins; say plainly what
  // is missing instead.
  if (const auto problem = platform::displayProblem()) {
    std::fprintf(stderr, "gestly: %s\n", problem->c_str());
    return 1;
  }

  // Qt takes the startup id out of the environment when it connects to the display.
  const platform::HandOver launch = platform::HandOver::fromEnvironment();
  // Before anything opens GLib's shared bus connections: losing a bus must not end the program.
  platform::keepRunningWithoutBuses();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Gestly"));
  QApplication::setOrganizationName(QStringLiteral("Gestly"));
  QApplication::setApplicationVersion(QStringLiteral(GESTLY_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("io.github.gestly.Gestly"));
  QTranslator qtTranslation;
  QTranslator gestlyTranslation;
  installTranslations(qtTranslation, gestlyTranslation);
  // A tray utility: closing the settings window must not end the program.
  QApplication::setQuitOnLastWindowClosed(false);

  // SIGTERM, SIGINT and SIGHUP quit as the menu's Quit does, so the orderly wind-down below runs. One that
  // comes while start-up runs an event loop of its own would be lost to QCoreApplication::quit (no main
  // loop runs yet): it is remembered, and the program quits as soon as start-up ends.
  bool mainLoopRuns = false;
  bool quitDuringStart = false;
  const platform::QuitSignals quitSignals([&] {
    if (mainLoopRuns) {
      QCoreApplication::quit();
    } else {
      quitDuringStart = true;
    }
  });
  platform::SingleInstance instance;
  switch (instance.claim()) {
    case platform::SingleInstance::Outcome::handedOver:
      return 0;
    case platform::SingleInstance::Outcome::unreachable:
      log::Log::write("another Gestly is running but did not answer");
      log::Log::flush();
      return 1;
    case platform::SingleInstance::Outcome::unsafe:
      std::fprintf(stderr, "gestly: not starting: %s\n", instance.problem().c_str());
      log::Log::write("not starting: " + instance.problem());
      log::Log::flush();
      return 1;
    case platform::SingleInstance::Outcome::failed:
      log::Log::write("could not check for another running Gestly; running anyway");
      break;
    case platform::SingleInstance::Outcome::primary:
      break;
  }

  int status = 0;
  {
    Program program(overrides);
    platform::restoreSessionBusAddress();
    program.started(launch);
    // Gone before the program: another launch must not reach a program that is being taken down.
    const dispatch::Subscription reopened = instance.onReopen.connect(
        [&program](const platform::HandOver& handOver) { program.reopen(handOver); });
    mainLoopRuns = true;
    if (!quitDuringStart) status = QApplication::exec();
  }
  // Every piece is down (the store has written what was pending); the socket goes, so the next launch
  // starts cleanly, and the last lines written reach the file before the process ends.
  instance.close();
  log::Log::flush();
  return status;
}

}  // namespace gestly::program
