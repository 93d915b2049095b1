// Display sleep, wake and session changes from logind and the screen saver, over private D-Bus daemons.
#include "platform/dbus_session_monitor.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <sstream>
#include <string>
#include <vector>

#include "qt_app.h"
#include "support.h"

namespace gestly::platform {
namespace {

using app::testing::qtApp;
using app::testing::spinUntil;

// ---- display sleep and session changes ----

// A private bus daemon for one test; its address goes to the monitor instead of the real bus.
class PrivateBus {
 public:
  // Each print option writes to descriptor 1, the address line first and then the pid, and the two
  // reads below depend on that order. With --fork the launched process ends once the daemon runs
  // in the background, so only the printed pid can stop it later.
  PrivateBus() {
    std::string output;
    gestly::testing::runProgram({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"},
                                &output);
    std::istringstream lines(output);
    std::getline(lines, address_);
    lines >> pid_;
  }
  ~PrivateBus() {
    // If the daemon did not start, pid_ is still -1 or 0. kill() with those values would signal
    // every process it may reach, or the test's own process group.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  [[nodiscard]] QString address() const { return QString::fromStdString(address_); }

 private:
  std::string address_;
  int pid_ = -1;
};

// Stands in for logind's manager: answers GetSession with one fixed session path.
class FakeLogind final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  // Matches on the member name alone, whatever the path or arguments. Returning false makes Qt
  // treat the call as unhandled.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != QStringLiteral("GetSession")) return false;
    // The path goes out wrapped in QDBusObjectPath so that it has the D-Bus object path type; a
    // bare QString would change the reply's signature.
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(kSessionPath))));
    return true;
  }
  static inline const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_7");
};

QDBusMessage signalOf(const QString& path, const QString& interfaceName, const QString& name,
                      const QList<QVariant>& arguments) {
  QDBusMessage message = QDBusMessage::createSignal(path, interfaceName, name);
  message.setArguments(arguments);
  return message;
}

TEST(DBusSessionMonitor, SleepLockSwitchAndScreenSaverMapToSleptAndWoke) {
  qtApp();
  PrivateBus systemBus;
  PrivateBus sessionBus;
  ASSERT_FALSE(systemBus.address().isEmpty());

  QDBusConnection logind = QDBusConnection::connectToBus(systemBus.address(), QStringLiteral("fake-logind"));
  ASSERT_TRUE(logind.isConnected());
  FakeLogind manager;
  ASSERT_TRUE(logind.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &manager));
  // The object is registered before the name is taken, so whoever finds the name on the bus also
  // finds something that answers.
  ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
  QDBusConnection desktop =
      QDBusConnection::connectToBus(sessionBus.address(), QStringLiteral("fake-desktop"));

  // Declared outside the inner block because the monitor's callbacks write to it by reference; it
  // must outlive the monitor.
  std::vector<std::string> events;
  {
    DBusSessionMonitor monitor(systemBus.address(), sessionBus.address());
    monitor.onSlept = [&] { events.emplace_back("slept"); };
    monitor.onWoke = [&] { events.emplace_back("woke"); };
    monitor.start();
    // The fake answers from this same process, so events must be processed before the path can
    // arrive. The session signals below mean something only once the monitor knows which session
    // is its own.
    ASSERT_TRUE(spinUntil([&] { return monitor.sessionPath() == FakeLogind::kSessionPath; }));

    // Call this straight after sending, before events are processed: an event already in the list
    // would count towards before, and the wait would run out. It checks just the first new entry.
    auto expectNext = [&](const std::string& event) {
      const std::size_t before = events.size();
      EXPECT_TRUE(spinUntil([&] { return events.size() > before; })) << "waiting for " << event;
      if (events.size() > before) {
        EXPECT_EQ(events[before], event);
      }
    };
    const QString manager1 = QStringLiteral("org.freedesktop.login1.Manager");
    logind.send(signalOf(QStringLiteral("/org/freedesktop/login1"), manager1,
                         QStringLiteral("PrepareForSleep"), {true}));
    expectNext("slept");
    logind.send(signalOf(QStringLiteral("/org/freedesktop/login1"), manager1,
                         QStringLiteral("PrepareForSleep"), {false}));
    expectNext("woke");

    const QString props = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString session1 = QStringLiteral("org.freedesktop.login1.Session");
    auto changed = [&](const QString& path, QVariantMap values) {
      logind.send(
          signalOf(path, props, QStringLiteral("PropertiesChanged"), {session1, values, QStringList{}}));
    };
    // There is nothing to wait for here. Signals from one connection arrive in order, so an
    // additional event caused by this one would show up in the exact list below.
    changed(QStringLiteral("/org/freedesktop/login1/session/_9"),
            {{QStringLiteral("Active"), false}});  // not ours
    changed(FakeLogind::kSessionPath, {{QStringLiteral("Active"), false}});
    expectNext("slept");
    // The session is active again but still locked. This message and the unlock after it must give
    // one woke between them, not two.
    changed(FakeLogind::kSessionPath,
            {{QStringLiteral("Active"), true}, {QStringLiteral("LockedHint"), true}});
    changed(FakeLogind::kSessionPath, {{QStringLiteral("LockedHint"), false}});
    expectNext("woke");
    EXPECT_EQ(events, (std::vector<std::string>{"slept", "woke", "slept", "woke"}));

    desktop.send(signalOf(QStringLiteral("/org/freedesktop/ScreenSaver"),
                          QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
                          {true}));
    expectNext("slept");
    // The saver goes on under one interface name and off under the other, so the pair passes only
    // if both are listened to.
    desktop.send(signalOf(QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
                          QStringLiteral("ActiveChanged"), {false}));
    expectNext("woke");
  }
  // The monitor is gone by now. Named connections stay open in Qt until disconnected, and
  // connecting again under the same name would return the old one.
  logind.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop"));
}

TEST(DBusSessionMonitor, MissingBusesAreNotAnError) {
  qtApp();
  DBusSessionMonitor monitor(QStringLiteral("unix:path=/nonexistent/bus"),
                             QStringLiteral("unix:path=/nonexistent/bus2"));
  monitor.onSlept = [] {};
  monitor.start();
  EXPECT_TRUE(monitor.sessionPath().isEmpty());
}

}  // namespace
}  // namespace gestly::platform
