// When the camera may watch, as logind and the screen saver tell it, over private D-Bus daemons: a stand-in
// logind on a private "system" bus and signals from a stand-in desktop on a private "session" bus.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/qt_app.h"
#include "desktop_session.h"
#include "log/log.h"
#include "platform/session/bus_probe.h"
#include "platform/session/dbus_session_monitor.h"
#include "support.h"

namespace gestly::platform {
namespace {

using app::testing::qtApp;
using app::testing::spinUntil;

// A private bus daemon for one test; its address goes to the monitor instead of the real bus. With an
// address given it listens there, so a bus can be stopped and started again at the same place. It runs by
// a configuration written into `folder` (one of its own when none is given), whose only activatable
// services are the ones a test put in folder/services first.
class PrivateBus {
 public:
  explicit PrivateBus(const std::string& listen = {}, std::filesystem::path folder = {}) {
    if (folder.empty()) folder = own_.emplace().path();
    std::vector<std::string> argv{"dbus-daemon",
                                  "--config-file=" + gestly::testing::writeSessionBusConfig(folder).string(),
                                  "--fork", "--print-address=1", "--print-pid=1"};
    if (!listen.empty()) argv.push_back("--address=" + listen);
    std::string output;
    gestly::testing::runProgram(argv, &output);
    std::istringstream lines(output);
    std::getline(lines, address_);
    lines >> pid_;
  }
  ~PrivateBus() { stop(); }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  void stop() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    pid_ = -1;
  }
  [[nodiscard]] QString address() const { return QString::fromStdString(address_); }
  [[nodiscard]] int pid() const { return pid_; }

 private:
  std::optional<gestly::testing::TempDir> own_;
  std::string address_;
  int pid_ = -1;
};

// The same path is handed out by GetSession, answered by GetAll and used as the sender of the
// session's signals; the monitor has to follow it from one to the next.
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_7");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");

// Stands in for logind: GetSession names one fixed session, whose properties GetAll reports.
class FakeLogind final : public QDBusVirtualObject {
 public:
  bool lockedAtStart = false;

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == QStringLiteral("GetSession")) {
      connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(kSessionPath))));
      return true;
    }
    if (message.member() == QStringLiteral("GetAll") && message.path() == kSessionPath) {
      // Name is a string among the booleans, so a reader can't assume one type for all properties.
      const QVariantMap properties{{QStringLiteral("Active"), true},
                                   {QStringLiteral("LockedHint"), lockedAtStart},
                                   {QStringLiteral("Name"), QStringLiteral("someone")}};
      connection.send(message.createReply(QVariant::fromValue(properties)));
      return true;
    }
    // Any other call is left to Qt as not handled.
    return false;
  }
};

// A stand-in logind on its own connection to `address`.
class Logind {
 public:
  explicit Logind(const QString& address, bool lockedAtStart = false)
      : name_(QStringLiteral("fake-logind-%1").arg(++count_)),
        connection_(QDBusConnection::connectToBus(address, name_)) {
    manager_.lockedAtStart = lockedAtStart;
    // The object is registered before the service name, so whoever sees the name appear can
    // already call it. SubPath sends calls for the session's path below it to the same handler.
    ok_ = connection_.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &manager_,
                                            QDBusConnection::SubPath) &&
          connection_.registerService(QStringLiteral("org.freedesktop.login1"));
  }
  ~Logind() {
    // The handler is a member and is destroyed after this body, so the connection must let go of
    // it first.
    connection_.unregisterObject(QStringLiteral("/org/freedesktop/login1"), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(name_);
  }
  Logind(const Logind&) = delete;
  Logind& operator=(const Logind&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }
  // What GetAll reports from now on.
  void setLockedAtStart(bool locked) { manager_.lockedAtStart = locked; }
  void send(const QString& path, const QString& interfaceName, const QString& name,
            const QList<QVariant>& arguments = {}) {
    QDBusMessage message = QDBusMessage::createSignal(path, interfaceName, name);
    message.setArguments(arguments);
    connection_.send(message);
  }

 private:
  static inline int count_ = 0;
  // Declared before connection_, whose initialiser uses it: members are initialised in the order
  // of their declaration.
  QString name_;
  QDBusConnection connection_;
  FakeLogind manager_;
  bool ok_ = false;
};

class SessionState : public ::testing::Test {
 protected:
  void SetUp() override {
    qtApp();
    ASSERT_FALSE(systemBus.address().isEmpty());
    ASSERT_FALSE(sessionBus.address().isEmpty());
    // The connection name is the same for every test, so TearDown has to give it up; otherwise the
    // next test would get the connection to the previous bus.
    desktop = QDBusConnection::connectToBus(sessionBus.address(), QStringLiteral("fake-desktop"));
    ASSERT_TRUE(desktop.isConnected());
  }
  void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop")); }

  // One event from one source, as the desktop sends it.
  // `logind` may be null for the screen saver's events.
  void send(Logind* logind, const std::string& event) {
    const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    // Sends the standard PropertiesChanged signal: the interface, a map with the one changed
    // property, and an empty list of invalidated ones.
    auto changed = [&](const char* property, bool value) {
      logind->send(kSessionPath, properties, QStringLiteral("PropertiesChanged"),
                   {kSessionInterface, QVariantMap{{QString::fromLatin1(property), value}}, QStringList{}});
    };
    auto saver = [&](const QString& service, const QString& path, bool on) {
      QDBusMessage message = QDBusMessage::createSignal(path, service, QStringLiteral("ActiveChanged"));
      message.setArguments({on});
      desktop.send(message);
    };
    const QString freedesktop = QStringLiteral("org.freedesktop.ScreenSaver");
    const QString gnome = QStringLiteral("org.gnome.ScreenSaver");
    if (event == "suspend" || event == "resume") {
      // logind sends PrepareForSleep with true before suspending and with false after resuming, so
      // one signal covers both events.
      logind->send(QStringLiteral("/org/freedesktop/login1"), manager, QStringLiteral("PrepareForSleep"),
                   {event == "suspend"});
    } else if (event == "Lock" || event == "Unlock") {
      // The event's text is itself the name of the signal.
      logind->send(kSessionPath, kSessionInterface, QString::fromStdString(event));
    } else if (event == "hint on" || event == "hint off") {
      changed("LockedHint", event == "hint on");
    } else if (event == "inactive" || event == "active") {
      changed("Active", event == "active");
    } else if (event == "saver on") {
      saver(freedesktop, QStringLiteral("/org/freedesktop/ScreenSaver"), true);
    } else if (event == "saver off") {
      // The off signal comes from a different path than the on signal above. The monitor has to
      // hear both paths and count them as the same saver.
      saver(freedesktop, QStringLiteral("/ScreenSaver"), false);
    } else if (event == "gnome saver on" || event == "gnome saver off") {
      saver(gnome, QStringLiteral("/org/gnome/ScreenSaver"), event == "gnome saver on");
    } else {
      // A misspelt event fails the test here instead of only running into the caller's timeout.
      ADD_FAILURE() << "unknown event " << event;
    }
  }

  // GoogleTest makes a new fixture for each test, so every test gets fresh buses.
  PrivateBus systemBus;
  PrivateBus sessionBus;
  QDBusConnection desktop{QString()};
};

TEST_F(SessionState, TheCameraMayWatchOnlyWhileEverySourceAgrees) {
  Logind logind(systemBus.address());
  ASSERT_TRUE(logind.ok());

  struct Case {
    const char* name;
    bool lockedAtStart;
    std::vector<std::string> events;
    std::vector<std::string> callbacks;
    bool lookedAt;
  };
  const std::vector<Case> cases{
      {"lock, suspend, resume: still locked", false, {"hint on", "suspend", "resume"}, {"slept"}, false},
      {"... and unlocking wakes",
       false,
       {"hint on", "suspend", "resume", "hint off"},
       {"slept", "woke"},
       true},
      {"suspend, lock, resume", false, {"suspend", "hint on", "resume"}, {"slept"}, false},
      {"saver on, lock, saver off: still locked",
       false,
       {"saver on", "hint on", "saver off"},
       {"slept"},
       false},
      {"... and unlocking wakes",
       false,
       {"saver on", "hint on", "saver off", "hint off"},
       {"slept", "woke"},
       true},
      {"lock, saver on, unlock: the saver still runs",
       false,
       {"hint on", "saver on", "hint off"},
       {"slept"},
       false},
      {"switched away, locked, back: still locked",
       false,
       {"inactive", "hint on", "active"},
       {"slept"},
       false},
      {"saver on, suspend, resume, saver off",
       false,
       {"saver on", "suspend", "resume", "saver off"},
       {"slept", "woke"},
       true},
      {"the GNOME and freedesktop savers are one",
       false,
       {"gnome saver on", "saver off"},
       {"slept", "woke"},
       true},
      {"Lock stops at once, Unlock wakes", false, {"Lock", "Unlock"}, {"slept", "woke"}, true},
      {"Lock then a late hint: Unlock waits for the hint",
       false,
       {"Lock", "hint on", "Unlock"},
       {"slept"},
       false},
      {"... which wakes when it clears",
       false,
       {"Lock", "hint on", "Unlock", "hint off"},
       {"slept", "woke"},
       true},
      {"unlocked at the lock screen: no Unlock comes",
       false,
       {"Lock", "hint on", "hint off"},
       {"slept", "woke"},
       true},
      {"Lock, suspend, resume: still locked", false, {"Lock", "suspend", "resume"}, {"slept"}, false},
      {"repeated news changes nothing",
       false,
       {"suspend", "suspend", "Lock", "resume", "Unlock", "Unlock"},
       {"slept", "woke"},
       true},
      {"news that all is well calls nothing",
       false,
       {"resume", "saver off", "hint off", "active", "Unlock"},
       {},
       true},
      {"started at the lock screen", true, {}, {"slept"}, false},
      {"started at the lock screen, then unlocked", true, {"hint off"}, {"slept", "woke"}, true},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logind.setLockedAtStart(c.lockedAtStart);
    std::vector<std::string> calls;
    DBusSessionMonitor monitor(systemBus.address(), sessionBus.address());
    const dispatch::Subscription heard12 = monitor.onSlept.connect([&] { calls.emplace_back("slept"); });
    const dispatch::Subscription heard13 = monitor.onWoke.connect([&] { calls.emplace_back("woke"); });
    monitor.start();
    ASSERT_TRUE(spinUntil([&] { return monitor.settled(); }));
    ASSERT_EQ(monitor.sessionPath(), kSessionPath);
    for (const std::string& event : c.events) {
      const int before = monitor.signalsHandled();
      send(&logind, event);
      ASSERT_TRUE(spinUntil([&] { return monitor.signalsHandled() > before; })) << "waiting for " << event;
    }
    EXPECT_EQ(calls, c.callbacks);
    EXPECT_EQ(monitor.lookedAt(), c.lookedAt);
  }
}

// A screen saver that is installed but not running is off, and asking about it starts none: a desktop's
// saver started outside its own desktop may sit on the question until the call times out.
TEST_F(SessionState, AnInstalledScreenSaverThatIsNotRunningIsOffAndStaysUnstarted) {
  gestly::testing::TempDir dir;
  std::filesystem::create_directory(dir / "services");
  for (const char* name : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
    gestly::testing::writeFile(dir / "services" / (std::string(name) + ".service"),
                               "[D-BUS Service]\nName=" + std::string(name) + "\nExec=/bin/sh -c 'touch " +
                                   (dir / (std::string("started-") + name)).string() + "; exit 1'\n");
  }
  PrivateBus desktopBus({}, dir.path());
  ASSERT_FALSE(desktopBus.address().isEmpty());
  Logind logind(systemBus.address());
  ASSERT_TRUE(logind.ok());

  std::vector<std::string> calls;
  DBusSessionMonitor monitor(systemBus.address(), desktopBus.address());
  const dispatch::Subscription heard14 = monitor.onSlept.connect([&] { calls.emplace_back("slept"); });
  const dispatch::Subscription heard15 = monitor.onWoke.connect([&] { calls.emplace_back("woke"); });
  monitor.start();
  ASSERT_TRUE(spinUntil([&] { return monitor.settled(); }));
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(monitor.lookedAt());
  // A started saver leaves its mark and fails at once, so the question is answered either way.
  for (const char* name : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
    EXPECT_FALSE(std::filesystem::exists(dir / (std::string("started-") + name))) << name;
  }
}

int countLines(const std::string& text) {
  // Lines still waiting to be written would be missed, so they are flushed before the file is
  // read.
  log::Log::flush();
  const std::string log = gestly::testing::readFile(log::Log::path());
  int count = 0;
  // Counts occurrences, not lines; the two agree as long as the text appears once per line. Moving
  // on by one character keeps the search from finding the same place again.
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

TEST_F(SessionState, ALostSystemBusIsLoggedOnceAndReadAgainWhenItReturns) {
  gestly::testing::TempDir dir;
  const std::string listen = "unix:path=" + (dir / "system_bus").string();
  auto bus = std::make_unique<PrivateBus>(listen);
  ASSERT_FALSE(bus->address().isEmpty());
  auto logind = std::make_unique<Logind>(bus->address());
  ASSERT_TRUE(logind->ok());

  std::vector<std::string> calls;
  // The address without the daemon's id, which changes with each start.
  DBusSessionMonitor monitor(QString::fromStdString(listen), sessionBus.address());
  const dispatch::Subscription heard16 = monitor.onSlept.connect([&] { calls.emplace_back("slept"); });
  const dispatch::Subscription heard17 = monitor.onWoke.connect([&] { calls.emplace_back("woke"); });
  monitor.start();
  ASSERT_TRUE(spinUntil([&] { return monitor.settled() && monitor.sessionPath() == kSessionPath; }));

  logind.reset();
  bus->stop();
  const std::string lost = "lost the system bus; going on without it until it returns";
  ASSERT_TRUE(spinUntil([&] { return countLines(lost) == 1; }, std::chrono::seconds(20)));
  // While it is away nothing changes, and the screen saver on the other bus still counts.
  send(nullptr, "gnome saver on");
  ASSERT_TRUE(spinUntil([&] { return calls.size() == 1; }));
  send(nullptr, "gnome saver off");
  ASSERT_TRUE(spinUntil([&] { return calls.size() == 2; }));

  // It comes back while the session is locked: the monitor reads that rather than waiting for news.
  bus = std::make_unique<PrivateBus>(listen);
  logind = std::make_unique<Logind>(bus->address(), true);
  ASSERT_TRUE(logind->ok());
  ASSERT_TRUE(spinUntil([&] { return calls.size() == 3; }, std::chrono::seconds(20)));
  EXPECT_EQ(calls, (std::vector<std::string>{"slept", "woke", "slept"}));
  EXPECT_FALSE(monitor.lookedAt());
  EXPECT_EQ(countLines("the system bus has returned"), 1);
  EXPECT_EQ(countLines(lost), 1);

  // And it listens again.
  const int before = monitor.signalsHandled();
  send(logind.get(), "hint off");
  ASSERT_TRUE(spinUntil([&] { return monitor.signalsHandled() > before; }));
  EXPECT_EQ(calls.back(), "woke");
  EXPECT_TRUE(monitor.lookedAt());
}

// A bus is asked off the main thread: one that answers says so, and one that takes connections but answers
// none (its daemon stopped) or is not there says no, while the event loop runs on. A probe under way ends
// with its owner.
TEST(BusProbe, SaysWhetherABusAnswersWithoutHoldingTheEventLoop) {
  qtApp();
  PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty());
  struct Case {
    const char* what;
    QString address;
    bool stopped;
    bool answers;
  };
  for (const Case& c : {Case{"a bus that answers", bus.address(), false, true},
                        Case{"a stopped bus", bus.address(), true, false},
                        Case{"no bus", QStringLiteral("unix:path=/nonexistent/bus"), false, false}}) {
    SCOPED_TRACE(c.what);
    if (c.stopped) {
      ASSERT_EQ(::kill(bus.pid(), SIGSTOP), 0);
    }
    BusProbe probe(BusProbe::Bus::session, c.address);
    std::optional<bool> answer;
    int asked = 0;
    probe.ask([&](bool answered) {
      answer = answered;
      ++asked;
    });
    probe.ask([&](bool) { ++asked; });  // one at a time: dropped while the first is under way
    int turns = 0;
    ASSERT_TRUE(spinUntil([&] {
      ++turns;
      return answer.has_value();
    }));
    EXPECT_EQ(*answer, c.answers);
    EXPECT_EQ(asked, 1);
    EXPECT_GT(turns, 1);  // the loop kept turning while the probe waited
    EXPECT_FALSE(probe.asking());
    if (c.stopped) {
      ASSERT_EQ(::kill(bus.pid(), SIGCONT), 0);
    }
  }
  // Its owner goes while it waits on a stopped bus: no answer comes, and nothing waits for the bus.
  ASSERT_EQ(::kill(bus.pid(), SIGSTOP), 0);
  bool called = false;
  {
    BusProbe probe(BusProbe::Bus::session, bus.address());
    probe.ask([&](bool) { called = true; });
  }
  ASSERT_EQ(::kill(bus.pid(), SIGCONT), 0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
}

TEST(DBusSessionMonitor, MissingBusesAreNotAnError) {
  qtApp();
  DBusSessionMonitor monitor(QStringLiteral("unix:path=/nonexistent/bus"),
                             QStringLiteral("unix:path=/nonexistent/bus2"));
  const dispatch::Subscription heard18 = monitor.onSlept.connect([] {});
  monitor.start();
  EXPECT_TRUE(monitor.sessionPath().isEmpty());
  EXPECT_TRUE(monitor.lookedAt());
}

}  // namespace
}  // namespace gestly::platform
