/*
 * Turns command-line arguments into one D-Bus call to the running program and its reply into
 * output and an exit status. The argc/argv overload decides whether there is a command at all and
 * provides the application object; the other overload parses again, answers errors and help
 * locally, and sends what callFor builds. Only the status command prints its reply, through
 * statusJson.
 */
#include "platform/control_client.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>
#include <iostream>
#include <memory>
#include <ostream>

#include "control/command_line.h"
#include "platform/dbus_control.h"

namespace gestly::platform {

namespace {

using control::ControlCommand;

// Each message's name and argument types must match a slot that DBusControl exports. Help never
// gets this far, since runControlCommand answers it first, so the code after the switch serves
// status.
QDBusMessage callFor(const ControlCommand& command) {
  auto method = [](const char* name) {
    return QDBusMessage::createMethodCall(kControlService, kControlPath, kControlInterface,
                                          QString::fromLatin1(name));
  };
  switch (command.action) {
    case ControlCommand::Action::pause: {
      QDBusMessage message = method("Pause");
      // The cast fixes the D-Bus type to an unsigned 32-bit integer, which is what the Pause(uint)
      // slot takes.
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
    case ControlCommand::Action::status:
    case ControlCommand::Action::help:
      break;
  }
  // Status has no method of its own: the standard GetAll call fetches all properties in one round
  // trip and takes the interface name as its argument.
  QDBusMessage message = QDBusMessage::createMethodCall(kControlService, kControlPath,
                                                        QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("GetAll"));
  message << kControlInterface;
  return message;
}

// The properties as one line of JSON, keys in alphabetical order.
QByteArray statusJson(const QVariantMap& properties) {
  // QJsonObject sorts its keys itself, so the order of the inserts is free. A property absent from
  // the reply comes out as false, 0 or an empty string.
  QJsonObject object;
  object.insert(QStringLiteral("watching"), properties.value(QStringLiteral("Watching")).toBool());
  object.insert(QStringLiteral("practice"), properties.value(QStringLiteral("Practice")).toBool());
  object.insert(QStringLiteral("paused"), properties.value(QStringLiteral("Paused")).toBool());
  object.insert(QStringLiteral("pausedUntil"), properties.value(QStringLiteral("PausedUntil")).toLongLong());
  object.insert(QStringLiteral("status"), properties.value(QStringLiteral("Status")).toString());
  DBusFireList fires;
  const QVariant raw = properties.value(QStringLiteral("LastFires"));
  // QtDBus leaves a nested array of structures packed in a QDBusArgument; the extraction uses the
  // DBusFire operator. If the property is missing, fires stays empty and the output holds an empty
  // list.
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

int runControlCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const control::ParsedCommandLine parsed = control::parseCommandLine(args);
  if (std::holds_alternative<control::NotControl>(parsed)) return -1;
  if (const auto* usage = std::get_if<control::UsageError>(&parsed)) {
    err << "gestly: " << usage->message << '\n' << control::usageLine() << '\n';
    return 2;
  }
  // The other two alternatives have returned above, so this get cannot throw.
  const auto& command = std::get<ControlCommand>(parsed);
  // Handled before the bus is opened, so help works without a session bus or a running Gestly.
  if (command.action == ControlCommand::Action::help) {
    out << control::helpText();
    return 0;
  }

  QDBusConnection bus = QDBusConnection::sessionBus();
  // The order matters: interface() can be null without a connection, so both are tested before it
  // is used.
  if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kControlService)) {
    err << "gestly: no running Gestly\n";
    return 1;
  }
  registerControlTypes();
  // Blocks until the reply or a timeout, so no event loop has to run in the client.
  const QDBusMessage reply = bus.call(callFor(command));
  if (reply.type() != QDBusMessage::ReplyMessage) {
    // The name can go between the check and the call, when Gestly quits: that is the same answer.
    if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")) {
      err << "gestly: no running Gestly\n";
    } else {
      err << "gestly: " << reply.errorMessage().toStdString() << '\n';
    }
    return 1;
  }
  if (command.action == ControlCommand::Action::status) {
    const QDBusReply<QVariantMap> properties(reply);
    out << statusJson(properties.value()).toStdString() << '\n';
  }
  return 0;
}

int runControlCommand(int argc, char** argv) {
  std::vector<std::string> args;
  // Starts at 1 to leave out the program name. The copies are made before Qt sees argv, so
  // whatever it does to the array cannot change the command.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // Leaves before any application object is made, so that main can still create its own.
  if (std::holds_alternative<control::NotControl>(control::parseCommandLine(args))) return -1;
  // QtDBus wants an application object; the program's own is made later, only when no command ran.
  std::unique_ptr<QCoreApplication> application;
  // QCoreApplication keeps a reference to argc, which must outlive it; the parameter does, as this
  // local is destroyed first.
  if (!QCoreApplication::instance()) application = std::make_unique<QCoreApplication>(argc, argv);
  return runControlCommand(args, std::cout, std::cerr);
}

}  // namespace gestly::platform
