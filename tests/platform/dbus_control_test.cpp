// The control interface on a private session bus: its methods, its properties and their change
// signals, GestureFired, and the command-line client run as a separate program against it.
#include "platform/control/dbus_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/qt_app.h"
#include "desktop_session.h"
#include "platform/control_fakes.h"

namespace gestly::platform {
namespace {

namespace fs = std::filesystem;
using app::testing::qtApp;
using app::testing::spinUntil;
using platform::testing::FakeTarget;
using recognition::Pose;

// Writes down the signals a listener on the bus hears.
class SignalRecorder final : public QObject {
  Q_OBJECT

 public:
  // In order of arrival. nextChange() reads this list by index, so entries must stay where they
  // are.
  std::vector<QVariantMap> changes;
  std::vector<QStringList> fires;

 public Q_SLOTS:
  void propertiesChanged(const QString& interfaceName, const QVariantMap& changed, const QStringList&) {
    // PropertiesChanged is one signal for all interfaces of an object, so the interface it speaks
    // of is known only from its first argument.
    if (interfaceName == kControlInterface) changes.push_back(changed);
  }
  void gestureFired(const QString& pose, const QString& hand, const QString& result) {
    fires.push_back({pose, hand, result});
  }
};

// One private bus with the control object on it and a client connection beside it.
class ControlBus : public ::testing::Test {
 protected:
  void SetUp() override {
    qtApp();
    // The bus and the client connection are members and were made before this body runs. A failed
    // assertion here skips the test body, but TearDown() still runs, possibly with control still
    // null.
    ASSERT_TRUE(bus.ok());
    control = std::make_unique<DBusControl>(target, QString::fromStdString(bus.address()));
    ASSERT_TRUE(control->start());
    ASSERT_TRUE(client.isConnected());
    // SLOT texts are matched at run time. If a slot of the recorder is renamed or takes other
    // types, this still compiles, but the recorder hears nothing.
    client.connect(kControlService, kControlPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                   QStringLiteral("PropertiesChanged"), &recorder,
                   SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    client.connect(kControlService, kControlPath, kControlInterface, QStringLiteral("GestureFired"),
                   &recorder, SLOT(gestureFired(QString, QString, QString)));
  }
  void TearDown() override {
    control.reset();
    // Qt keeps connections by name for the whole process. If the name stayed, the next test's
    // connectToBus() would get this test's connection back, which leads to a bus that is gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("control-test-client"));
  }

  // Calls a method without blocking the event loop that serves it; returns the reply.
  QDBusMessage call(const QString& interfaceName, const QString& method,
                    const QList<QVariant>& arguments = {}) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kControlService, kControlPath, interfaceName, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = client.asyncCall(message);
    EXPECT_TRUE(spinUntil([&] { return pending.isFinished(); })) << method.toStdString();
    // An error reply comes back as a message too, so callers check its type. If the wait above ran
    // out, this is an invalid message, which is neither a reply nor an error.
    return pending.reply();
  }
  QDBusMessage callControl(const QString& method, const QList<QVariant>& arguments = {}) {
    return call(kControlInterface, method, arguments);
  }
  QVariant property(const QString& name) {
    const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {kControlInterface, name});
    // A failed Get gives an invalid QVariant, which differs from the values the tests expect and
    // so shows up as a mismatch there.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    // Get returns its value inside a D-Bus variant, so there are two layers to open: the
    // QDBusVariant, then the QVariant it holds.
    return reply.arguments().first().value<QDBusVariant>().variant();
  }
  // Waits for the next PropertiesChanged and returns the names it carries, sorted.
  QStringList nextChange() {
    // Changes are handed out one per call, oldest first, even if several have arrived. With
    // handled at 2 and three changes recorded, the wait ends at once, the names of the change at
    // index 2 are returned and handled becomes 3. An unexpected extra signal is therefore not
    // skipped but turns up in a later comparison.
    const std::size_t before = handled;
    if (!spinUntil([&] { return recorder.changes.size() > before; })) return {QStringLiteral("(none)")};
    QStringList names = recorder.changes[handled++].keys();
    names.sort();
    return names;
  }

  // The order of these members matters: client is built from the address of bus, and control,
  // which calls into target, is destroyed before it.
  gestly::testing::SessionBus bus;
  FakeTarget target;
  std::unique_ptr<DBusControl> control;
  QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()),
                                                         QStringLiteral("control-test-client"));
  SignalRecorder recorder;
  std::size_t handled = 0;
};

// All cases share one program state, so each row starts from what the rows before it left. Moving
// a row can change which properties differ, and with them the expected names.
TEST_F(ControlBus, EveryMethodReachesTheProgramAndReportsWhatChanged) {
  struct Case {
    const char* method;
    QList<QVariant> arguments;
    const char* call;
    QStringList changed;
  };
  // A signal names just the properties whose values differ. Pause 900 moves PausedUntil from 0 to
  // 1'800'000'900 and sets Paused. Pause 0 then finds Paused already true and leaves it out.
  // Resume finds PausedUntil already 0 and leaves that out. The U makes the argument a uint, which
  // travels as D-Bus type u.
  const std::vector<Case> cases = {
      {"Pause", {900U}, "pause 900", {"Paused", "PausedUntil", "Status"}},
      {"Pause", {0U}, "pause 0", {"PausedUntil", "Status"}},
      {"Resume", {}, "resume", {"Paused", "Status"}},
      {"SetWatching", {false}, "watching off", {"Watching"}},
      {"ToggleWatching", {}, "watching on", {"Watching"}},
      {"ToggleWatching", {}, "watching off", {"Watching"}},
      {"SetPractice", {true}, "practice on", {"Practice"}},
      {"SetPractice", {false}, "practice off", {"Practice"}},
  };
  for (const Case& c : cases) {
    const std::size_t before = target.calls.size();
    const QDBusMessage reply = callControl(QString::fromLatin1(c.method), c.arguments);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
        << c.method << ": " << reply.errorMessage().toStdString();
    // This has to stop the test: back() on an empty vector is undefined, and without the count an
    // entry left by an earlier row could pass for this one.
    ASSERT_EQ(target.calls.size(), before + 1) << c.method;
    EXPECT_EQ(target.calls.back(), c.call);
    // Taking one change per row keeps the list in step with the cases; a row without this line
    // would leave its signal for the next row to find.
    EXPECT_EQ(nextChange(), c.changed) << c.call;
  }

  // A call that changes nothing the bus shows sends no signal: the next signal is the next change.
  EXPECT_EQ(callControl(QStringLiteral("OpenSettings")).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(target.calls.back(), "settings");
  // Nothing has changed at this point. Had this call or OpenSettings sent a signal, nextChange()
  // below would return that one instead of Status, so silence is proved without waiting for a
  // fixed time.
  control->stateChanged();
  target.current.status = "Last: \U0001F44D Thumbs Up at 9:41";
  control->stateChanged();
  EXPECT_EQ(nextChange(), QStringList{QStringLiteral("Status")});
  // The signal carries the new value, not just the name. The thumb lies outside the 16-bit range,
  // so it is a surrogate pair in the QString and four bytes in UTF-8, and must survive both
  // conversions.
  EXPECT_EQ(recorder.changes.back().value(QStringLiteral("Status")).toString(),
            QString::fromUtf8("Last: \U0001F44D Thumbs Up at 9:41"));

  // Wrong argument types are refused by the bus layer and never reach the program.
  const std::size_t before = target.calls.size();
  // Texts such as 15m belong to the command line, which turns them into 900 before it calls. On
  // the bus the argument has to be a number already.
  EXPECT_EQ(callControl(QStringLiteral("Pause"), {QStringLiteral("15m")}).type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(target.calls.size(), before);
}

TEST_F(ControlBus, PropertiesShowTheProgramsState) {
  // The state is replaced without a call to stateChanged(), so the reads below must fetch it
  // afresh. The five plain values all differ from those FakeTarget starts with, so a property
  // stuck at its start value fails.
  target.current = {false,
                    true,
                    true,
                    1'800'000'900,
                    "Paused until 14:30",
                    {{1'800'000'100, Pose::thumbsUp, recognition::Side::right, "opened"},
                     {1'800'000'000, Pose::peace, recognition::Side::unknown, "failed: no URL set"}}};
  EXPECT_EQ(property(QStringLiteral("Watching")), QVariant(false));
  EXPECT_EQ(property(QStringLiteral("Practice")), QVariant(true));
  EXPECT_EQ(property(QStringLiteral("Paused")), QVariant(true));
  EXPECT_EQ(property(QStringLiteral("PausedUntil")).toLongLong(), 1'800'000'900);
  EXPECT_EQ(property(QStringLiteral("Status")).toString(), QStringLiteral("Paused until 14:30"));

  const QVariant raw = property(QStringLiteral("LastFires"));
  // Qt has no ready QVariant form for an array of structures, so it hands over the raw
  // QDBusArgument, to be unpacked with the stream operator.
  ASSERT_TRUE(raw.canConvert<QDBusArgument>());
  // The signature is what other programs on the bus rely on: an array of structures, each with a
  // 64-bit integer for the time and three strings for pose, hand and result. A changed field type
  // would show here even if both ends in this code still agreed.
  EXPECT_EQ(raw.value<QDBusArgument>().currentSignature(), QStringLiteral("a(xsss)"));
  DBusFireList fires;
  raw.value<QDBusArgument>() >> fires;
  // Fatal, because the lines below index both entries.
  ASSERT_EQ(fires.size(), 2);
  EXPECT_EQ(fires[0].time, 1'800'000'100);
  EXPECT_EQ(fires[0].pose, QStringLiteral("thumbsUp"));
  EXPECT_EQ(fires[0].hand, QStringLiteral("right"));
  EXPECT_EQ(fires[0].result, QStringLiteral("opened"));
  EXPECT_EQ(fires[1].pose, QStringLiteral("peace"));
  EXPECT_EQ(fires[1].hand, QStringLiteral("unknown"));
  EXPECT_EQ(fires[1].result, QStringLiteral("failed: no URL set"));

  // Read-only: a script cannot set them behind the program's back.
  const QDBusMessage set =
      call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
           {kControlInterface, QStringLiteral("Watching"), QVariant::fromValue(QDBusVariant(true))});
  // The value was wrapped in a QDBusVariant to give the call the argument types Set expects, so
  // the error comes from the property being read-only and not from a malformed call.
  EXPECT_EQ(set.type(), QDBusMessage::ErrorMessage);
  EXPECT_TRUE(target.calls.empty());
}

TEST_F(ControlBus, AFiredGestureIsSignalledAndJoinsLastFires) {
  const control::Fire fire{1'800'000'200, Pose::horns, recognition::Side::left, "exit 0"};
  // The newest fire goes to the front, and it goes into the state before fired() is called: the
  // LastFires change is expected from that call alone, with no stateChanged() after it.
  target.current.lastFires.insert(target.current.lastFires.begin(), fire);
  control->fired(fire);
  // The two signals land in separate lists, so the test waits for each in turn and does not depend
  // on which arrives first.
  ASSERT_TRUE(spinUntil([&] { return !recorder.fires.empty(); }));
  EXPECT_EQ(recorder.fires.front(), (QStringList{"horns", "left", "exit 0"}));
  EXPECT_EQ(nextChange(), QStringList{QStringLiteral("LastFires")});

  // An own gesture goes by its name.
  const control::Fire own{1'800'000'300, Pose::openPalm, recognition::Side::right, "named",
                          control::OwnFire{"own-1", "Wave", "\U0001F44B"}};
  target.current.lastFires.insert(target.current.lastFires.begin(), own);
  control->fired(own);
  ASSERT_TRUE(spinUntil([&] { return recorder.fires.size() == 2; }));
  // An own gesture still carries a pose, openPalm here, but the signal gives "Wave" in its place,
  // and not the "own-1" that stands before it.
  EXPECT_EQ(recorder.fires.back(), (QStringList{"Wave", "right", "named"}));
}

TEST_F(ControlBus, ASecondObjectCannotTakeTheName) {
  FakeTarget other;
  DBusControl second(other, QString::fromStdString(bus.address()));
  EXPECT_FALSE(second.start());
  // The call goes out after the refused start. One entry in the first target's log and none in the
  // other's show that the loser neither took over the calls nor disturbed the owner.
  EXPECT_EQ(callControl(QStringLiteral("Resume")).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(target.calls, std::vector<std::string>{"resume"});
  EXPECT_TRUE(other.calls.empty());
}

TEST(DBusControl, NoBusIsNotAnError) {
  qtApp();
  FakeTarget target;
  DBusControl control(target, QStringLiteral("unix:path=/nonexistent/bus"));
  EXPECT_FALSE(control.start());
  // There is nothing to compare here: the test passes if both calls return without a connection. A
  // program may therefore go on reporting changes after start() has returned false.
  control.stateChanged();
  control.fired({1, Pose::peace, recognition::Side::unknown, "named"});
}

TEST(DBusControl, WhenTheBusReturnsTheNameAndTheObjectAreThereAgain) {
  qtApp();
  gestly::testing::TempDir dir;
  // The path is set by the test, so that the bus comes back at the address control and the later
  // clients already hold.
  gestly::testing::SessionBus bus("unix:path=" + (dir / "bus").string());
  ASSERT_TRUE(bus.ok());
  const QString address = QString::fromStdString(bus.address());
  FakeTarget target;
  DBusControl control(target, address);
  ASSERT_TRUE(control.start());

  ASSERT_TRUE(bus.restart());

  int round = 0;
  const auto answers = [&] {
    // This runs again and again until it succeeds. A new name each time gives each try a
    // connection of its own, untouched by what an earlier one left behind.
    const QString name = QStringLiteral("control-test-returned-%1").arg(++round);
    QDBusConnection client = QDBusConnection::connectToBus(address, name);
    QDBusMessage message = QDBusMessage::createMethodCall(kControlService, kControlPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    message << kControlInterface << QStringLiteral("Watching");
    // A request may go out before the name is back. Giving up after 1000 ms leaves time for
    // further tries within the 15 seconds allowed below.
    QDBusPendingCall pending = client.asyncCall(message, 1000);
    // The result is not checked, since a try may fail. An unfinished call has no valid reply, so
    // ok is false and the outer wait tries again. Meanwhile this wait also runs the event loop
    // that control is served by.
    spinUntil([&] { return pending.isFinished(); });
    const bool ok = pending.reply().type() == QDBusMessage::ReplyMessage;
    QDBusConnection::disconnectFromBus(name);
    return ok;
  };
  EXPECT_TRUE(spinUntil(answers, std::chrono::seconds(15)));
}

// ---- the command line, as a separate program ----

struct CliRun {
  // Stays -1 if the client could not be started. No case expects that value, so such a run fails
  // its comparison.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the client with the given session bus address while this thread's event loop keeps serving.
CliRun runCli(const QStringList& args, const std::string& busAddress) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(busAddress));
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(GESTLY_CONTROL_CLI), args);
  if (!process.waitForStarted()) return {};
  // waitForFinished() would block this thread, and with it the control object the client is
  // calling: each would wait for the other.
  EXPECT_TRUE(spinUntil([&] { return process.state() == QProcess::NotRunning; }))
      << args.join(' ').toStdString();
  // Read once the process has ended, when the exit code is valid and the output complete.
  return {process.exitCode(), process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

// Follows the specific message on standard error whenever the arguments are wrong, which is status
// 2. The text of --help is a different one and goes to standard output.
const std::string kUsage =
    "usage: gestly [--pause 30s|15m|1h|SECONDS|until-restart | --resume | --toggle-watching | --practice "
    "on|off |"
    " --status | --quit | --help | --version]\n";

// Runs the real argument parsing and the real bus calls from a second process. Status 0 means
// done, 2 wrong arguments, and 3 that the arguments hold no control command, so the program itself
// would start.
TEST_F(ControlBus, CommandLineAgainstARunningGestly) {
  target.current.lastFires = {
      {1'800'000'200, Pose::openPalm, recognition::Side::left, "sent", control::OwnFire{"own-1", "Wave", ""}},
      {1'800'000'100, Pose::thumbsUp, recognition::Side::right, "opened"}};
  target.current.status = "Last: \U0001F44D Thumbs Up at 9:41";
  struct Case {
    QStringList args;
    int status;
    std::string out;
    std::string err;
    std::vector<std::string> calls;
  };
  // Rows build on each other: watching starts as true, so the toggle asks for off. 15m becomes 15
  // * 60 = 900, and an option takes its value after a space or an equals sign. The JSON keys come
  // in alphabetical order, and an own gesture is listed by its name. In the row with two commands
  // neither is carried out, so its list of calls is empty.
  const std::vector<Case> cases = {
      {{"--status"},
       0,
       "{\"lastFires\":[{\"gesture\":\"Wave\",\"hand\":\"left\",\"result\":\"sent\",\"time\":1800000200},"
       "{\"gesture\":\"thumbsUp\",\"hand\":\"right\",\"result\":\"opened\",\"time\":"
       "1800000100}],"
       "\"paused\":false,\"pausedUntil\":0,\"practice\":false,\"status\":\"Last: \U0001F44D Thumbs Up at "
       "9:41\","
       "\"watching\":true}\n",
       "",
       {}},
      {{"--pause", "15m"}, 0, "", "", {"pause 900"}},
      {{"--pause=until-restart"}, 0, "", "", {"pause 0"}},
      {{"--resume"}, 0, "", "", {"resume"}},
      {{"--toggle-watching"}, 0, "", "", {"watching off"}},
      {{"--practice", "on"}, 0, "", "", {"practice on"}},
      {{"--pause", "soon"},
       2,
       "",
       "gestly: not a duration: 'soon' (use 30s, 15m, 1h, a number of seconds, or until-restart)\n" + kUsage,
       {}},
      {{"--practice", "maybe"}, 2, "", "gestly: --practice takes on or off, not 'maybe'\n" + kUsage, {}},
      {{"--status", "--resume"}, 2, "", "gestly: unexpected argument '--resume'\n" + kUsage, {}},
      {{"--pasue", "15m"}, 2, "", "gestly: unknown option '--pasue'\n" + kUsage, {}},
      {{"--version"}, 0, "gestly 9.9.9\n", "", {}},
      {{}, 3, "", "", {}},
      {{"-platform", "xcb", "--style=fusion"}, 3, "", "", {}},
  };
  for (const Case& c : cases) {
    // Clears the log but not the state, so each row sees its own calls while the effects of
    // earlier rows stay.
    target.calls.clear();
    const CliRun run = runCli(c.args, bus.address());
    const std::string what = c.args.join(' ').toStdString();
    EXPECT_EQ(run.status, c.status) << what;
    EXPECT_EQ(run.out, c.out) << what;
    EXPECT_EQ(run.err, c.err) << what;
    EXPECT_EQ(target.calls, c.calls) << what;
  }
  // The last accepted rows turned practice on and watching off. A new client process must see
  // both, as the state lives in the program and not in the client.
  const CliRun after = runCli({"--status"}, bus.address());
  EXPECT_NE(after.out.find("\"practice\":true,"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("\"watching\":false}"), std::string::npos) << after.out;
}

TEST_F(ControlBus, QuitAnswersOnceTheProgramHasGone) {
  // The program lets go of its name a moment after the call, as the real one does while winding down.
  target.onQuit = [this] { QTimer::singleShot(200, [this] { control.reset(); }); };
  // quit() is called from within control, so resetting control right there would destroy an object
  // whose method is still running. The timer moves that to a later turn of the event loop, which
  // runCli() keeps going while it waits.
  const CliRun run = runCli({"--quit"}, bus.address());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(target.calls, std::vector<std::string>{"quit"});
  // Null only if the timer fired before the client ended. A client that left as soon as its call
  // was answered, 200 ms early, would find control still set.
  EXPECT_FALSE(control);
}

TEST(ControlCommandLine, WithoutARunningGestly) {
  qtApp();
  gestly::testing::SessionBus bus;
  ASSERT_TRUE(bus.ok());
  struct Case {
    QStringList args;
    std::string address;
    int status;
    std::string err;
  };
  // A bus on which nobody holds the name and an address with no bus behind it must give the same
  // answer. Wrong arguments give 2 even though no Gestly runs, and --help and --version succeed
  // without any bus.
  const std::vector<Case> cases = {
      {{"--status"}, bus.address(), 1, "gestly: no running Gestly\n"},
      {{"--pause", "1h"}, bus.address(), 1, "gestly: no running Gestly\n"},
      {{"--resume"}, "unix:path=/nonexistent/bus", 1, "gestly: no running Gestly\n"},
      {{"--pause", "-1"},
       bus.address(),
       2,
       "gestly: not a duration: '-1' (use 30s, 15m, 1h, a number of seconds, or until-restart)\n" + kUsage},
      {{"--help"}, "unix:path=/nonexistent/bus", 0, ""},
      {{"--version"}, "unix:path=/nonexistent/bus", 0, ""},
      {{"--quit"}, bus.address(), 1, "gestly: no running Gestly\n"},
      {{"--quit", "now"}, bus.address(), 2, "gestly: unexpected argument 'now'\n" + kUsage},
  };
  for (const Case& c : cases) {
    const CliRun run = runCli(c.args, c.address);
    const std::string what = c.args.join(' ').toStdString();
    EXPECT_EQ(run.status, c.status) << what;
    // Standard output is left out of the comparison because --help and --version print there.
    EXPECT_EQ(run.err, c.err) << what;
  }
  const CliRun help = runCli({"--help"}, bus.address());
  // rfind() from position 0 tests for a prefix, so just the first line is fixed and the rest of
  // the help may change freely.
  EXPECT_EQ(help.out.rfind("usage: gestly [OPTION]\n", 0), 0U) << help.out;
}

// Runs the client with `environment` changed as given (an empty value removes the variable).
CliRun runCliWith(const QStringList& args, const std::vector<std::pair<QString, QString>>& changes) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : changes) {
    if (value.isEmpty()) {
      environment.remove(name);
    } else {
      environment.insert(name, value);
    }
  }
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(GESTLY_CONTROL_CLI), args);
  if (!process.waitForStarted()) return {};
  // These runs wait for answers that do not come, so the client's own time limit has to end them
  // before these 20 seconds are over.
  EXPECT_TRUE(spinUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(20)))
      << args.join(' ').toStdString();
  return {process.exitCode(), process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

TEST(ControlCommandLine, AGestlyOrABusThatDoesNotAnswerIsReportedAndNoBusIsStarted) {
  qtApp();
  gestly::testing::TempDir dir;

  // A Gestly that holds its name but is stopped: the call gets no answer.
  gestly::testing::SessionBus bus;
  ASSERT_TRUE(bus.ok());
  const QString address = QString::fromStdString(bus.address());
  // Python buffers output that goes to a file, so without flush=True the word "owned" could stay
  // unwritten while the main loop runs.
  gestly::testing::Child owner({"/usr/bin/python3", "-c",
                                "import sys\n"
                                "from gi.repository import Gio, GLib\n"
                                "loop = GLib.MainLoop()\n"
                                "Gio.bus_own_name(Gio.BusType.SESSION, 'io.github.gestly.Gestly', 0, None,\n"
                                "  lambda *a: (print('owned', flush=True)), None)\n"
                                "loop.run()\n"},
                               dir / "owner.log");
  // The name must be held before the process is stopped. Stopped too early, it would own nothing,
  // and the client would rightly say that no Gestly is running.
  ASSERT_TRUE(gestly::testing::waitUntil(
      [&] { return gestly::testing::readFile(dir / "owner.log").find("owned") != std::string::npos; }));
  // A stopped process keeps its connection, so the bus still lists the name as owned and passes
  // the call on, but nobody reads it.
  ASSERT_EQ(::kill(owner.pid(), SIGSTOP), 0);
  const CliRun stuck =
      runCliWith({"--pause", "15m"}, {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address}});
  ::kill(owner.pid(), SIGCONT);
  EXPECT_EQ(stuck.status, 1);
  EXPECT_EQ(stuck.err, "gestly: Gestly did not answer\n");

  // A bus that takes connections and never answers them.
  const std::string socketPath = (dir / "silent-bus").string();
  // SOCK_CLOEXEC keeps the client, started below as a child process, from inheriting the listening
  // socket.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  // copy() adds no terminator. The structure starts out zeroed and its last byte is left alone, so
  // the path ends in a zero; a path too long for the field would be cut.
  socketPath.copy(where.sun_path, sizeof where.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
  // The kernel completes connections into this queue without an accept(). The client therefore
  // gets its connection, and then waits for a greeting that no one sends.
  ASSERT_EQ(::listen(listener, 16), 0);
  const CliRun silent =
      runCliWith({"--status"}, {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                 QStringLiteral("unix:path=") + QString::fromStdString(socketPath)}});
  ::close(listener);
  EXPECT_EQ(silent.status, 1);
  EXPECT_EQ(silent.err, "gestly: Gestly did not answer\n");

  // No bus address, a display and no user bus: nothing is started, so no Gestly can be running.
  gestly::testing::XServer x;
  ASSERT_TRUE(x.ok());
  // With a new, empty runtime folder there is no user bus to find, and with a new home folder
  // anything written there comes from this run.
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "runtime");
  const CliRun none =
      runCliWith({"--status"},
                 {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString()},
                  {QStringLiteral("DISPLAY"), QString::fromStdString(x.display())},
                  {QStringLiteral("HOME"), QString::fromStdString((dir / "home").string())},
                  {QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString((dir / "runtime").string())}});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "gestly: no running Gestly\n");
  // A bus launched for a display is recorded under .dbus in the home folder, so the missing folder
  // shows that asking for the status started none.
  EXPECT_FALSE(fs::exists(dir / "home/.dbus")) << "a bus was launched for the display";
}

}  // namespace
}  // namespace gestly::platform

#include "dbus_control_test.moc"
