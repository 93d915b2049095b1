#include "platform/control/control_client.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

#include "control/command_line.h"
#include "platform/control/dbus_control.h"

namespace gestly::platform {

namespace {

using control::ControlCommand;

// How long one call may wait for its answer: a Gestly (or a bus) that has not answered by then is stuck.
constexpr int kCallTimeoutMs = 3000;
// The whole exchange, connecting included: QtDBus gives the bus's greeting no deadline of its own.
constexpr std::chrono::seconds kCommandDeadline{8};

constexpr const char* kNoGestly = "gestly: no running Gestly\n";
constexpr const char* kNoAnswer = "gestly: Gestly did not answer\n";

// Ends the process with "did not answer" when the exchange outlives its deadline; the calls themselves
// cannot be interrupted.
class Deadline {
 public:
  explicit Deadline(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (done_.wait_for(lock, limit, [this] { return finished_; })) return;
          std::fputs(kNoAnswer, stderr);
          std::fflush(stderr);
          std::_Exit(1);
        }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;  // last: starts once the rest exists
};

// The session bus, without ever starting one: with no address set, only the user's bus at its usual
// place in XDG_RUNTIME_DIR is tried (libdbus would otherwise autolaunch a bus daemon for a display).
std::optional<QDBusConnection> sessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");  // NOLINT(concurrency-mt-unsafe)
  if (address != nullptr && address[0] != '\0') return QDBusConnection::sessionBus();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
  if (runtime == nullptr || runtime[0] == '\0') return std::nullopt;
  const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
  std::error_code ec;
  if (!std::filesystem::is_socket(socket, ec)) return std::nullopt;
  return QDBusConnection::connectToBus(QStringLiteral("unix:path=") + QString::fromStdString(socket.string()),
                                       QStringLiteral("gestly-control"));
}

bool noReply(const QDBusMessage& reply) {
  return reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply") ||
         reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.Timeout");
}

QDBusMessage callFor(const ControlCommand& command) {
  auto method = [](const char* name) {
    return QDBusMessage::createMethodCall(kControlService, kControlPath, kControlInterface,
                                          QString::fromLatin1(name));
  };
  switch (command.action) {
    case ControlCommand::Action::pause: {
      QDBusMessage message = method("Pause");
      message << static_cast<uint>(command.seconds);
      return message;
    }
    case ControlCommand::Action::resume:
      return method("Resume");
    case ControlCommand::Action::toggleWatching:
      return method("ToggleWatching");
    case ControlCommand::Action::practice: {
      QDBusMessage message = method("SetPractice");
      message << command.on;
      return message;
    }
    case ControlCommand::Action::quit:
      return method("Quit");
    case ControlCommand::Action::status:
    case ControlCommand::Action::help:
    case ControlCommand::Action::version:
      break;
  }
  QDBusMessage message = QDBusMessage::createMethodCall(kControlService, kControlPath,
                                                        QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("GetAll"));
  message << kControlInterface;
  return message;
}

// The properties as one line of JSON, keys in alphabetical order.
QByteArray statusJson(const QVariantMap& properties) {
  QJsonObject object;
  object.insert(QStringLiteral("watching"), properties.value(QStringLiteral("Watching")).toBool());
  object.insert(QStringLiteral("practice"), properties.value(QStringLiteral("Practice")).toBool());
  object.insert(QStringLiteral("paused"), properties.value(QStringLiteral("Paused")).toBool());
  object.insert(QStringLiteral("pausedUntil"), properties.value(QStringLiteral("PausedUntil")).toLongLong());
  object.insert(QStringLiteral("status"), properties.value(QStringLiteral("Status")).toString());
  DBusFireList fires;
  const QVariant raw = properties.value(QStringLiteral("LastFires"));
  if (raw.canConvert<QDBusArgument>()) raw.value<QDBusArgument>() >> fires;
  QJsonArray list;
  for (const DBusFire& fire : fires) {
    list.append(QJsonObject{{QStringLiteral("time"), fire.time},
                            {QStringLiteral("gesture"), fire.pose},
                            {QStringLiteral("hand"), fire.hand},
                            {QStringLiteral("result"), fire.result}});
  }
  object.insert(QStringLiteral("lastFires"), list);
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace

int runControlCommand(const std::vector<std::string>& args, std::string_view version, std::ostream& out,
                      std::ostream& err) {
  const control::ParsedCommandLine parsed = control::parseCommandLine(args);
  if (std::holds_alternative<control::NotControl>(parsed)) return -1;
  if (const auto* usage = std::get_if<control::UsageError>(&parsed)) {
    err << "gestly: " << usage->message << '\n' << control::usageLine() << '\n';
    return 2;
  }
  const auto& command = std::get<ControlCommand>(parsed);
  if (command.action == ControlCommand::Action::help) {
    out << control::helpText();
    return 0;
  }
  if (command.action == ControlCommand::Action::version) {
    out << "gestly " << version << '\n';
    return 0;
  }

  const Deadline deadline(kCommandDeadline);
  const std::optional<QDBusConnection> bus = sessionBus();
  if (!bus || !bus->isConnected()) {
    err << kNoGestly;
    return 1;
  }
  QDBusMessage hasOwner = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  hasOwner << QString(kControlService);
  const QDBusMessage owned = bus->call(hasOwner, QDBus::Block, kCallTimeoutMs);
  if (owned.type() != QDBusMessage::ReplyMessage) {
    err << (noReply(owned) ? kNoAnswer : kNoGestly);
    return 1;
  }
  if (owned.arguments().value(0).toBool() == false) {
    err << kNoGestly;
    return 1;
  }
  registerControlTypes();
  const QDBusMessage reply = bus->call(callFor(command), QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    // The name can go between the check and the call, when Gestly quits: that is the same answer.
    if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")) {
      err << kNoGestly;
    } else if (noReply(reply)) {
      err << kNoAnswer;
    } else {
      err << "gestly: " << reply.errorMessage().toStdString() << '\n';
    }
    return 1;
  }
  if (command.action == ControlCommand::Action::quit) {
    // Done once the program has let go of its name, so a script may start a new one straight after.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
      const QDBusMessage still = bus->call(hasOwner, QDBus::Block, kCallTimeoutMs);
      if (still.type() == QDBusMessage::ReplyMessage && !still.arguments().value(0).toBool()) return 0;
      if (std::chrono::steady_clock::now() > until) {
        err << "gestly: Gestly did not quit\n";
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (command.action == ControlCommand::Action::status) {
    const QDBusReply<QVariantMap> properties(reply);
    out << statusJson(properties.value()).toStdString() << '\n';
  }
  return 0;
}

int runControlCommand(int argc, char** argv, std::string_view version) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const control::ParsedCommandLine parsed = control::parseCommandLine(args);
  if (std::holds_alternative<control::NotControl>(parsed)) return -1;
  // Answered without the bus: no application object needed.
  if (!std::holds_alternative<ControlCommand>(parsed) ||
      std::get<ControlCommand>(parsed).action == ControlCommand::Action::help ||
      std::get<ControlCommand>(parsed).action == ControlCommand::Action::version) {
    return runControlCommand(args, version, std::cout, std::cerr);
  }
  // QtDBus wants an application object; the program's own is made later, only when no command ran.
  std::unique_ptr<QCoreApplication> application;
  if (!QCoreApplication::instance()) application = std::make_unique<QCoreApplication>(argc, argv);
  return runControlCommand(args, version, std::cout, std::cerr);
}

}  // namespace gestly::platform
