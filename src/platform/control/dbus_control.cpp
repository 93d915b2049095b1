/*
 * Serves the program's state and commands on the session bus and keeps that service going when the
 * bus drops out. Incoming calls go straight to the ControlTarget, and most then run stateChanged,
 * which compares a fresh state with the last one announced and signals just the differences.
 * Publishing sets the baseline for that comparison, so nothing is signalled before it has
 * succeeded. A timer started after the first successful publish watches the connection; once a
 * probe reports that a lost bus answers, a new connection is made and published on.
 */
#include "platform/control/dbus_control.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QVariantMap>
#include <atomic>
#include <chrono>

#include "log/log.h"
#include "platform/session/bus_probe.h"

namespace gestly::platform {

namespace {

// How often a lost bus is looked for again.
constexpr std::chrono::seconds kBusCheckInterval{2};

// QtDBus keeps connections by name and hands back the existing one when a name is used again, so
// the counter makes each name new. With an empty address the first name is "gestly-control-0-1"
// and, after one reconnect, "gestly-control-0-2".
QString connectionNameFor(const QString& address) {
  static std::atomic<int> counter{0};
  return QStringLiteral("gestly-control-%1-%2").arg(address.isEmpty() ? 0 : 1).arg(++counter);
}

// Even the session bus gets a connection under its own name instead of QtDBus's shared one, so
// dropping it here leaves other users of the shared connection alone.
QDBusConnection connectTo(const QString& address, const QString& name) {
  if (address.isEmpty()) return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
  return QDBusConnection::connectToBus(address, name);
}

DBusFireList toDBus(const std::vector<control::Fire>& fires) {
  DBusFireList list;
  for (const control::Fire& fire : fires) {
    list.append({fire.time, QString::fromStdString(control::gestureWord(fire)),
                 QString::fromUtf8(recognition::sideWord(fire.side)), QString::fromStdString(fire.result)});
  }
  return list;
}

}  // namespace

// The order of the fields is the wire format (xsss) and must stay the same as in operator>> below.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusFire& fire) {
  argument.beginStructure();
  argument << fire.time << fire.pose << fire.hand << fire.result;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusFire& fire) {
  argument.beginStructure();
  argument >> fire.time >> fire.pose >> fire.hand >> fire.result;
  argument.endStructure();
  return argument;
}

void registerControlTypes() {
  qDBusRegisterMetaType<DBusFire>();
  qDBusRegisterMetaType<DBusFireList>();
}

// The initialisers lean on the member order in the header: connectionName_ must come before
// connection_, which is opened under that name. Nothing is visible on the bus until start().
DBusControl::DBusControl(ControlTarget& target, const QString& busAddress)
    : target_(target),
      busAddress_(busAddress),
      connectionName_(connectionNameFor(busAddress)),
      connection_(connectTo(busAddress, connectionName_)),
      probe_(std::make_unique<BusProbe>(BusProbe::Bus::session, busAddress)) {
  registerControlTypes();
  busCheck_.setInterval(kBusCheckInterval);
  connect(&busCheck_, &QTimer::timeout, this, [this] { checkBus(); });
}

DBusControl::~DBusControl() {
  // The name goes with the connection: asking the bus to release it first would wait for its answer,
  // which a bus that stopped answering never gives.
  if (published_) connection_.unregisterObject(kControlPath);
  QDBusConnection::disconnectFromBus(connectionName_);
}

bool DBusControl::start() {
  if (!connection_.isConnected()) {
    log::Log::write("control: no session bus, so no remote control");
    return false;
  }
  if (!publish()) return false;
  // Only a bus that was there is looked for again: looking for one that never was could start one.
  busCheck_.start();
  return true;
}

void DBusControl::checkBus() {
  if (connection_.isConnected()) return;
  probe_->ask([this](bool answered) {
    if (answered) reconnect();
  });
}

void DBusControl::reconnect() {
  // Checked again because the probe answers later, and the connection may have been replaced by
  // then.
  if (connection_.isConnected()) return;
  // The dead connection is dropped and a fresh one made: QtDBus never reconnects one by itself.
  QDBusConnection::disconnectFromBus(connectionName_);
  // Cleared first, so that stateChanged and fired stay quiet if the new connection or publish
  // fails.
  published_ = false;
  connectionName_ = connectionNameFor(busAddress_);
  connection_ = connectTo(busAddress_, connectionName_);
  if (!connection_.isConnected()) return;
  if (publish()) log::Log::write("control: the session bus has returned; remote control is back");
}

// The object is registered before the name is claimed, so a client that sees the name already
// finds the object behind it. If the name cannot be had, the object is withdrawn again.
bool DBusControl::publish() {
  if (!connection_.registerObject(kControlPath, this,
                                  QDBusConnection::ExportScriptableSlots |
                                      QDBusConnection::ExportScriptableSignals |
                                      QDBusConnection::ExportAllProperties)) {
    log::Log::write("control: cannot publish " + QString(kControlPath).toStdString());
    return false;
  }
  if (!connection_.registerService(kControlService)) {
    connection_.unregisterObject(kControlPath);
    log::Log::write("control: the bus name " + QString(kControlService).toStdString() + " is taken");
    return false;
  }
  published_ = true;
  last_ = target_.state();
  return true;
}

// If paused goes from false to true and pausedUntil from 0 to 5000 while the rest stays equal, the
// map holds just Paused and PausedUntil.
void DBusControl::stateChanged() {
  if (!published_) return;
  ControlState now = target_.state();
  const ControlState before = last_.value_or(ControlState{});
  if (last_ && now == before) return;
  QVariantMap changed;
  if (!last_ || now.watching != before.watching) changed.insert(QStringLiteral("Watching"), now.watching);
  if (!last_ || now.practice != before.practice) changed.insert(QStringLiteral("Practice"), now.practice);
  if (!last_ || now.paused != before.paused) changed.insert(QStringLiteral("Paused"), now.paused);
  if (!last_ || now.pausedUntil != before.pausedUntil) {
    // qlonglong is the type QtDBus sends as D-Bus x; std::int64_t may be plain long, which it does
    // not map.
    changed.insert(QStringLiteral("PausedUntil"), QVariant::fromValue(qlonglong{now.pausedUntil}));
  }
  if (!last_ || now.status != before.status) {
    changed.insert(QStringLiteral("Status"), QString::fromStdString(now.status));
  }
  if (!last_ || now.lastFires != before.lastFires) {
    changed.insert(QStringLiteral("LastFires"), QVariant::fromValue(toDBus(now.lastFires)));
  }
  last_ = std::move(now);
  QDBusMessage signal = QDBusMessage::createSignal(
      kControlPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
  // The empty list is for properties announced without a value; here each changed one carries its
  // new value.
  signal.setArguments({kControlInterface, changed, QStringList{}});
  connection_.send(signal);
}

void DBusControl::fired(const control::Fire& fire) {
  if (published_) {
    Q_EMIT GestureFired(QString::fromStdString(control::gestureWord(fire)),
                        QString::fromUtf8(recognition::sideWord(fire.side)),
                        QString::fromStdString(fire.result));
  }
  stateChanged();
}

// The getters ask the target each time and not last_, so a read can be newer than the last signal.
bool DBusControl::watching() const {
  return target_.state().watching;
}
bool DBusControl::practice() const {
  return target_.state().practice;
}
bool DBusControl::paused() const {
  return target_.state().paused;
}
qlonglong DBusControl::pausedUntil() const {
  return target_.state().pausedUntil;
}
QString DBusControl::status() const {
  return QString::fromStdString(target_.state().status);
}
DBusFireList DBusControl::lastFires() const {
  return toDBus(target_.state().lastFires);
}

void DBusControl::Pause(uint seconds) {
  target_.pause(seconds);
  stateChanged();
}

void DBusControl::Resume() {
  target_.resume();
  stateChanged();
}

void DBusControl::SetWatching(bool on) {
  target_.setWatching(on);
  stateChanged();
}

// Works from the target's present state, not the last published one: watching true leads to
// setWatching(false).
void DBusControl::ToggleWatching() {
  target_.setWatching(!target_.state().watching);
  stateChanged();
}

void DBusControl::SetPractice(bool on) {
  target_.setPractice(on);
  stateChanged();
}

void DBusControl::OpenSettings() {
  target_.openSettings();
  stateChanged();
}

// With this object as context, the queued call is dropped if the object is destroyed before it
// runs.
void DBusControl::Quit() {
  // The reply goes out first; the program winds down once the event loop turns again.
  QMetaObject::invokeMethod(
      this, [this] { target_.quit(); }, Qt::QueuedConnection);
}

}  // namespace gestly::platform
