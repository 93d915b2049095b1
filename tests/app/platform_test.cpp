// The Linux services the shell relies on, against real files, sockets and private D-Bus daemons.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/autostart_login_item.h"
#include "platform/dbus_session_monitor.h"
#include "platform/device_camera_permission.h"
#include "platform/single_instance.h"
#include "qt_app.h"
#include "support.h"

namespace gestly::platform {
namespace {

using app::testing::qtApp;
using app::testing::spinUntil;
namespace fs = std::filesystem;

// ---- open at login ----

TEST(AutostartLoginItem, SwitchingWritesAValidEntryAndReadsItBack) {
  gestly::testing::TempDir dir;
  // The test doesn't create config/autostart, so setEnabled(true) has to make the folders as well
  // as the file.
  const fs::path file = dir / "config/autostart/gestly.desktop";
  AutostartLoginItem item(file, "/opt/My Apps/gestly");
  EXPECT_FALSE(item.isEnabled());  // no entry yet
  ASSERT_TRUE(item.setEnabled(true));
  EXPECT_TRUE(item.isEnabled());
  const std::string text = gestly::testing::readFile(file);
  // The space in the path forces the quotes, and the newline in the expected text proves that
  // nothing follows the closing quote.
  EXPECT_NE(text.find("Exec=\"/opt/My Apps/gestly\"\n"), std::string::npos) << text;
  std::string output;
  EXPECT_EQ(gestly::testing::runProgram({"desktop-file-validate", file.string()}, &output), 0) << output;

  // Switching off keeps the file and marks the entry as disabled, so what remains must still be a
  // valid desktop entry.
  ASSERT_TRUE(item.setEnabled(false));
  EXPECT_FALSE(item.isEnabled());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(gestly::testing::runProgram({"desktop-file-validate", file.string()}, &output), 0) << output;
}

TEST(AutostartLoginItem, EitherSwitchOffKeyDisablesAHandWrittenEntry) {
  gestly::testing::TempDir dir;
  const fs::path file = dir / "gestly.desktop";
  AutostartLoginItem item(file, "/usr/bin/gestly");
  // Either key switches the entry off, also with spaces around the equals sign, but only inside
  // [Desktop Entry]: Hidden in another group has no effect. An Exec that differs from the item's
  // own path still counts as enabled.
  const std::pair<const char*, bool> cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=gestly\n", true},
      {"[Desktop Entry]\nHidden = true\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Other Group]\nHidden=true\n[Desktop Entry]\nExec=gestly\n", true},
  };
  for (const auto& [entry, enabled] : cases) {
    // The same item reads a new file each round, so isEnabled() can't rely on an earlier answer.
    gestly::testing::writeFile(file, entry);
    EXPECT_EQ(item.isEnabled(), enabled) << entry;
  }
}

TEST(AutostartLoginItem, ExecQuotesReservedCharactersAndRefusesControlCharacters) {
  EXPECT_NE(autostartEntry("/usr/bin/gestly", true)->find("Exec=/usr/bin/gestly\n"), std::string::npos);
  // "$" and "\" are escaped for the Exec quoting, then "\" once more for the string value; "%" doubled.
  const std::string entry = *autostartEntry("/home/a$b/100%/x\\y", true);
  // In the file, "$" gains one backslash from the quoting, which the second step doubles, giving
  // two. A single backslash becomes two and then four. The C++ literal doubles each of them once
  // more.
  EXPECT_NE(entry.find("Exec=\"/home/a\\\\$b/100%%/x\\\\\\\\y\"\n"), std::string::npos) << entry;
  // A newline would end the Exec line and let the rest of the path pass as another key, so no
  // entry is produced at all.
  EXPECT_FALSE(autostartEntry("/tmp/evil\nExec=rm", true).has_value());
  AutostartLoginItem item(gestly::testing::TempDir().path() / "x.desktop", "/tmp/evil\nX");
  EXPECT_FALSE(item.setEnabled(true));
}

TEST(AutostartLoginItem, DefaultFileFollowsXdgConfigHome) {
  gestly::testing::ScopedEnv config("XDG_CONFIG_HOME", "/somewhere/config");
  EXPECT_EQ(AutostartLoginItem::defaultFile(), fs::path("/somewhere/config/autostart/gestly.desktop"));
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, and the default under HOME
  // applies.
  gestly::testing::ScopedEnv relative("XDG_CONFIG_HOME", "relative");
  gestly::testing::ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(AutostartLoginItem::defaultFile(), fs::path("/home/u/.config/autostart/gestly.desktop"));
}

// ---- camera permission ----

TEST(CameraPermission, RefusedOnlyWhenEveryDeviceFailsWithAPermissionError) {
  // Having no devices is not a refusal. In the cases below 0 stands for a device that opened, and
  // one result other than EACCES or EPERM is enough to count as allowed: EBUSY, for example, says
  // the device is taken, not forbidden.
  EXPECT_TRUE(cameraAccessAllowed({}));
  EXPECT_FALSE(cameraAccessAllowed({EACCES}));
  EXPECT_FALSE(cameraAccessAllowed({EACCES, EPERM}));
  EXPECT_TRUE(cameraAccessAllowed({EACCES, 0}));
  EXPECT_TRUE(cameraAccessAllowed({EBUSY}));
  EXPECT_TRUE(cameraAccessAllowed({EACCES, ENODEV}));
}

TEST(CameraPermission, ProbesOnlyVideoNodesAndAnswersFromAnotherThread) {
  gestly::testing::TempDir dir;
  gestly::testing::writeFile(dir / "video0", "");
  gestly::testing::writeFile(dir / "audio0", "");
  // Opening a directory for writing fails with EISDIR even for root, so the result doesn't depend
  // on who runs the tests.
  fs::create_directory(dir / "video1");  // a node that is not openable for writing
  auto errors = probeVideoDevices(dir.path());
  // Directory order is unspecified, so sort before comparing. Two results for three entries show
  // that audio0 was left out.
  std::sort(errors.begin(), errors.end());
  EXPECT_EQ(errors, (std::vector<int>{0, EISDIR}));

  DeviceCameraPermission permission(dir.path());
  std::atomic<int> answers{0};
  std::atomic<bool> granted{false};
  std::atomic<bool> onOtherThread{false};
  const auto caller = std::this_thread::get_id();
  permission.request([&](bool g) {
    granted = g;
    onOtherThread = std::this_thread::get_id() != caller;
    // Incremented last: once the waiting thread sees 1, both flags above have been written.
    ++answers;
  });
  ASSERT_TRUE(gestly::testing::waitUntil([&] { return answers.load() == 1; }));
  EXPECT_TRUE(granted);
  EXPECT_TRUE(onOtherThread);
}

// ---- single instance ----

TEST(SingleInstance, SecondLaunchAsksTheFirstToReopenAndTheFirstKeepsRunning) {
  qtApp();
  gestly::testing::TempDir dir;
  SingleInstance first(dir / "gestly");
  int reopened = 0;
  // Set before claim(), so the callback is in place as soon as another launch can reach this
  // instance.
  first.onReopen = [&] { ++reopened; };
  ASSERT_EQ(first.claim(), SingleInstance::Outcome::primary);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "gestly").c_str(), &info), 0);
  // The mask drops the file type bits. claim() has to create the folder with access for its owner
  // alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The second round shows that the first instance still listens after it has handled one launch.
  for (int round = 1; round <= 2; ++round) {
    std::atomic<int> outcome{-1};
    // The second launch gets its own thread so that this one can keep processing events for the
    // first instance. The -1 means "no outcome yet".
    std::thread second([&] { outcome = static_cast<int>(SingleInstance(dir / "gestly").claim()); });
    // EXPECT rather than ASSERT: an early return would destroy a thread that is not joined, which
    // ends the whole program. The join also keeps outcome alive for as long as the thread uses it.
    EXPECT_TRUE(spinUntil([&] { return outcome.load() >= 0; }));
    second.join();
    EXPECT_EQ(outcome.load(), static_cast<int>(SingleInstance::Outcome::handedOver));
    EXPECT_TRUE(spinUntil([&] { return reopened == round; }));
  }
}

TEST(SingleInstance, ALeftoverSocketFromAGoneProcessDoesNotBlockTheNextStart) {
  qtApp();
  gestly::testing::TempDir dir;
  // The mode is set explicitly afterwards, because a folder open to others would be refused, as
  // the next test shows, and the leftover would never be reached.
  fs::create_directory(dir / "gestly");
  ::chmod((dir / "gestly").c_str(), 0700);
  // A plain file takes the socket's place: the name is occupied, but nobody answers behind it.
  gestly::testing::writeFile(dir / "gestly/gestly.socket", "stale");
  SingleInstance next(dir / "gestly");
  EXPECT_EQ(next.claim(), SingleInstance::Outcome::primary);
}

TEST(SingleInstance, RefusesAFolderOthersCanWriteTo) {
  qtApp();
  gestly::testing::TempDir dir;
  // The umask trims what create_directory grants, for example to 0755 with 022, so only the
  // explicit chmod makes the folder writable for others.
  fs::create_directory(dir / "open");
  ::chmod((dir / "open").c_str(), 0777);
  EXPECT_EQ(SingleInstance(dir / "open").claim(), SingleInstance::Outcome::failed);
}

TEST(SingleInstance, DefaultFolderIsPerUserRuntimeFolder) {
  {
    gestly::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1234");
    EXPECT_EQ(SingleInstance::defaultFolder(), fs::path("/run/user/1234/gestly"));
  }
  // Without a runtime folder the fallback lies in the shared /tmp, so the user id in the name
  // keeps users apart.
  gestly::testing::ScopedEnv none("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(SingleInstance::defaultFolder(), fs::path("/tmp/gestly-" + std::to_string(::getuid())));
}

// ---- display sleep and session changes ----

// A private bus daemon for one test; its address goes to the monitor instead of the real bus.
class PrivateBus {
 public:
  // Reads the address line first and the pid second, in the order the daemon prints them. The
  // forked daemon outlives the launched process, so the pid is kept for the destructor.
  PrivateBus() {
    std::string output;
    gestly::testing::runProgram({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"},
                                &output);
    std::istringstream lines(output);
    std::getline(lines, address_);
    lines >> pid_;
  }
  ~PrivateBus() {
    // A failed start leaves pid_ at -1 or 0, which kill() would take as many processes or the
    // caller's own group.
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
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Any other call is left to Qt as unhandled; path and interface are not checked.
    if (message.member() != QStringLiteral("GetSession")) return false;
    // QDBusObjectPath gives the reply the object path type, which a plain string would not have.
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(kSessionPath))));
    return true;
  }
  static inline const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_7");
};

// Only builds the message; the connection it is sent on decides which of the two buses carries it.
QDBusMessage signalOf(const QString& path, const QString& interfaceName, const QString& name,
                      const QList<QVariant>& arguments) {
  QDBusMessage message = QDBusMessage::createSignal(path, interfaceName, name);
  message.setArguments(arguments);
  return message;
}

// Power and session signals travel over the first bus and screen saver signals over the second.
// The fake must own its name and object before the monitor starts, since the session path comes
// from its answer.
TEST(DBusSessionMonitor, SleepLockSwitchAndScreenSaverMapToSleptAndWoke) {
  qtApp();
  PrivateBus systemBus;
  PrivateBus sessionBus;
  // An empty address means that dbus-daemon did not start, so the rest could not work.
  ASSERT_FALSE(systemBus.address().isEmpty());

  QDBusConnection logind = QDBusConnection::connectToBus(systemBus.address(), QStringLiteral("fake-logind"));
  ASSERT_TRUE(logind.isConnected());
  FakeLogind manager;
  ASSERT_TRUE(logind.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &manager));
  ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
  QDBusConnection desktop =
      QDBusConnection::connectToBus(sessionBus.address(), QStringLiteral("fake-desktop"));

  std::vector<std::string> events;
  {
    DBusSessionMonitor monitor(systemBus.address(), sessionBus.address());
    monitor.onSlept = [&] { events.emplace_back("slept"); };
    monitor.onWoke = [&] { events.emplace_back("woke"); };
    monitor.start();
    // The session path arrives only once events are processed, and it decides which property
    // changes concern this monitor.
    ASSERT_TRUE(spinUntil([&] { return monitor.sessionPath() == FakeLogind::kSessionPath; }));

    // Remembers the list length, waits for it to grow and compares the first new entry. It has to
    // follow the send directly, or an event that already arrived would be missed.
    auto expectNext = [&](const std::string& event) {
      const std::size_t before = events.size();
      EXPECT_TRUE(spinUntil([&] { return events.size() > before; })) << "waiting for " << event;
      // After a timeout there is no new entry, and reading it would run past the end of the
      // vector.
      if (events.size() > before) {
        EXPECT_EQ(events[before], event);
      }
    };
    const QString manager1 = QStringLiteral("org.freedesktop.login1.Manager");
    // The argument is true just before the machine sleeps and false after it resumes.
    logind.send(signalOf(QStringLiteral("/org/freedesktop/login1"), manager1,
                         QStringLiteral("PrepareForSleep"), {true}));
    expectNext("slept");
    logind.send(signalOf(QStringLiteral("/org/freedesktop/login1"), manager1,
                         QStringLiteral("PrepareForSleep"), {false}));
    expectNext("woke");

    const QString props = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString session1 = QStringLiteral("org.freedesktop.login1.Session");
    // PropertiesChanged carries the interface name, the changed values and a list of invalidated
    // names, which stays empty here.
    auto changed = [&](const QString& path, QVariantMap values) {
      logind.send(
          signalOf(path, props, QStringLiteral("PropertiesChanged"), {session1, values, QStringList{}}));
    };
    // No event is expected, so nothing is awaited; an additional one would break the exact
    // comparison further down.
    changed(QStringLiteral("/org/freedesktop/login1/session/_9"),
            {{QStringLiteral("Active"), false}});  // not ours
    changed(FakeLogind::kSessionPath, {{QStringLiteral("Active"), false}});
    expectNext("slept");
    // Active but locked does not count as awake yet. Together with the unlock below, exactly one
    // woke may follow.
    changed(FakeLogind::kSessionPath,
            {{QStringLiteral("Active"), true}, {QStringLiteral("LockedHint"), true}});
    changed(FakeLogind::kSessionPath, {{QStringLiteral("LockedHint"), false}});
    expectNext("woke");
    // Checks the whole history so far, which also catches repeated events that expectNext would
    // let through.
    EXPECT_EQ(events, (std::vector<std::string>{"slept", "woke", "slept", "woke"}));

    // Turned on through the freedesktop name and off through the GNOME one, so both subscriptions
    // are exercised.
    desktop.send(signalOf(QStringLiteral("/org/freedesktop/ScreenSaver"),
                          QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
                          {true}));
    expectNext("slept");
    desktop.send(signalOf(QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
                          QStringLiteral("ActiveChanged"), {false}));
    expectNext("woke");
  }
  // The object is taken off the bus before manager goes out of scope. Disconnecting by name then
  // frees both names for later connections in this process.
  logind.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop"));
}

TEST(DBusSessionMonitor, MissingBusesAreNotAnError) {
  qtApp();
  // Neither socket exists, so both connections fail. start() must still return normally, and the
  // session path stays empty.
  DBusSessionMonitor monitor(QStringLiteral("unix:path=/nonexistent/bus"),
                             QStringLiteral("unix:path=/nonexistent/bus2"));
  monitor.onSlept = [] {};
  monitor.start();
  EXPECT_TRUE(monitor.sessionPath().isEmpty());
}

}  // namespace
}  // namespace gestly::platform
