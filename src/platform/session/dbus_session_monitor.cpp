#include "platform/session/dbus_session_monitor.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <array>
#include <atomic>
#include <chrono>

#include "platform/session/bus_loss.h"

namespace gestly::platform {

namespace {

constexpr QLatin1String kLogin1{"org.freedesktop.login1"};
constexpr QLatin1String kLogin1Path{"/org/freedesktop/login1"};
constexpr QLatin1String kManager{"org.freedesktop.login1.Manager"};
constexpr QLatin1String kSession{"org.freedesktop.login1.Session"};
constexpr QLatin1String kProperties{"org.freedesktop.DBus.Properties"};

struct ScreenSaver {
  QLatin1String service;
  QLatin1String path;
};
// The freedesktop service lives at two paths depending on the desktop; GNOME's at one.
constexpr std::array<ScreenSaver, 3> kScreenSavers{{
    {QLatin1String("org.freedesktop.ScreenSaver"), QLatin1String("/org/freedesktop/ScreenSaver")},
    {QLatin1String("org.freedesktop.ScreenSaver"), QLatin1String("/ScreenSaver")},
    {QLatin1String("org.gnome.ScreenSaver"), QLatin1String("/org/gnome/ScreenSaver")},
}};

// How often a lost bus is looked for again.
constexpr std::chrono::seconds kBusCheckInterval{2};

// Each connection gets its own name, so private buses never collide with the shared ones and a
// reconnection never gets the dead connection back.
QString uniqueName(const char* what) {
  static std::atomic<int> counter{0};
  return QStringLiteral("gestly-%1-%2").arg(QLatin1String(what)).arg(++counter);
}

}  // namespace

DBusSessionMonitor::DBusSessionMonitor(QString systemBusAddress, QString sessionBusAddress)
    : system_{std::move(systemBusAddress), QDBusConnection::SystemBus, "system"},
      session_{std::move(sessionBusAddress), QDBusConnection::SessionBus, "session"} {
  connectBus(system_);
  connectBus(session_);
  busCheck_.setInterval(kBusCheckInterval);
  connect(&busCheck_, &QTimer::timeout, this, [this] { checkBuses(); });
}

DBusSessionMonitor::~DBusSessionMonitor() {
  QDBusConnection::disconnectFromBus(system_.name);
  QDBusConnection::disconnectFromBus(session_.name);
}

void DBusSessionMonitor::connectBus(Bus& bus) {
  if (!bus.name.isEmpty()) QDBusConnection::disconnectFromBus(bus.name);
  bus.name = uniqueName(bus.label);
  bus.connection = bus.address.isEmpty() ? QDBusConnection::connectToBus(bus.type, bus.name)
                                         : QDBusConnection::connectToBus(bus.address, bus.name);
}

void DBusSessionMonitor::start() {
  for (Bus* bus : {&system_, &session_}) bus->everConnected = bus->connection.isConnected();
  if (system_.connection.isConnected()) listenToSystem();
  if (session_.connection.isConnected()) listenToSession();
  busCheck_.start();
}

void DBusSessionMonitor::listenToSystem() {
  // A fresh start on this bus: a sleep or a Lock heard before it went is over. The session's properties
  // are read again below.
  asleep_ = false;
  lockSignalled_ = false;
  system_.connection.connect(kLogin1, kLogin1Path, kManager, QStringLiteral("PrepareForSleep"), this,
                             SLOT(prepareForSleep(bool)));
  findSession();
}

void DBusSessionMonitor::listenToSession() {
  for (const ScreenSaver& saver : kScreenSavers) {
    session_.connection.connect(QString(), saver.path, saver.service, QStringLiteral("ActiveChanged"), this,
                                SLOT(screenSaverActiveChanged(bool)));
  }
  askScreenSaver(0);
}

void DBusSessionMonitor::checkBuses() {
  for (Bus* bus : {&system_, &session_}) {
    if (bus->connection.isConnected()) continue;
    // A bus that was not there at start is gone without: looking for it again could mean starting a
    // session bus by autolaunch every few seconds. Losing one we had is worth one line.
    if (!bus->everConnected) continue;
    if (!bus->lost) {
      bus->lost = true;
      noteBusLost(bus->label);
    }
    if (!bus->probe) {
      bus->probe = std::make_unique<BusProbe>(
          bus->type == QDBusConnection::SystemBus ? BusProbe::Bus::system : BusProbe::Bus::session,
          bus->address);
    }
    bus->probe->ask([this, bus](bool answered) {
      if (answered) reconnect(*bus);
    });
  }
}

void DBusSessionMonitor::reconnect(Bus& bus) {
  if (bus.connection.isConnected()) return;
  connectBus(bus);
  if (!bus.connection.isConnected()) return;
  if (bus.lost) noteBusReturned(bus.label);
  bus.lost = false;
  if (&bus == &system_) {
    listenToSystem();
  } else {
    listenToSession();
  }
}

void DBusSessionMonitor::findSession() {
  // "auto" names the caller's session; a process started outside any session falls back to its PID.
  // Without logind there is no session to follow: what it said last is taken back.
  ++pendingQuestions_;
  auto ask = [this](const QString& method, const QVariant& argument, auto fallback) {
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kManager, method);
    call << argument;
    auto* watcher = new QDBusPendingCallWatcher(system_.connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, fallback](QDBusPendingCallWatcher* w) {
      QDBusPendingReply<QDBusObjectPath> reply = *w;
      w->deleteLater();
      if (reply.isValid()) {
        watchSession(reply.value().path());
      } else {
        fallback();
      }
    });
  };
  ask(QStringLiteral("GetSession"), QVariant(QStringLiteral("auto")), [this, ask] {
    ask(QStringLiteral("GetSessionByPID"), QVariant::fromValue(static_cast<quint32>(::getpid())), [this] {
      applyChanges({{QStringLiteral("Active"), true}, {QStringLiteral("LockedHint"), false}});
      settle();
    });
  });
}

void DBusSessionMonitor::watchSession(const QString& path) {
  sessionPath_ = path;
  system_.connection.connect(kLogin1, path, kProperties, QStringLiteral("PropertiesChanged"), this,
                             SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
  system_.connection.connect(kLogin1, path, kSession, QStringLiteral("Lock"), this, SLOT(sessionLock()));
  system_.connection.connect(kLogin1, path, kSession, QStringLiteral("Unlock"), this, SLOT(sessionUnlock()));
  // Whatever happened before we listened (a start at the lock screen, a change while the bus was away)
  // is read from the properties themselves.
  QDBusMessage call = QDBusMessage::createMethodCall(kLogin1, path, kProperties, QStringLiteral("GetAll"));
  call << kSession;
  auto* watcher = new QDBusPendingCallWatcher(system_.connection.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<QVariantMap> reply = *w;
    w->deleteLater();
    QVariantMap properties{{QStringLiteral("Active"), true}, {QStringLiteral("LockedHint"), false}};
    if (reply.isValid()) properties.insert(reply.value());
    // Read like a change, so a hint that has turned false also withdraws an earlier Lock. A Lock heard
    // since listening stands: logind sent it before this answer, and the hint may lag it.
    applyChanges(properties);
    settle();
  });
}

void DBusSessionMonitor::askScreenSaver(int index) {
  if (index == 0) ++pendingQuestions_;
  if (index >= static_cast<int>(kScreenSavers.size())) {
    screenSaverOn_ = false;  // no screen saver answers: none is on
    update();
    settle();
    return;
  }
  const ScreenSaver& saver = kScreenSavers[static_cast<std::size_t>(index)];
  QDBusMessage call =
      QDBusMessage::createMethodCall(saver.service, saver.path, saver.service, QStringLiteral("GetActive"));
  // Only a screen saver that is running can be on. Asking must not start one: a desktop's saver may be
  // installed but not in use (GNOME's, under another desktop), and started that way it may sit on the
  // question until the call times out.
  call.setAutoStartService(false);
  auto* watcher = new QDBusPendingCallWatcher(session_.connection.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, index](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<bool> reply = *w;
    w->deleteLater();
    if (!reply.isValid()) {
      askScreenSaver(index + 1);
      return;
    }
    screenSaverOn_ = reply.value();
    update();
    settle();
  });
}

void DBusSessionMonitor::settle() {
  if (pendingQuestions_ > 0) --pendingQuestions_;
}

void DBusSessionMonitor::prepareForSleep(bool sleeping) {
  ++signalsHandled_;
  asleep_ = sleeping;
  update();
}

void DBusSessionMonitor::screenSaverActiveChanged(bool active) {
  ++signalsHandled_;
  screenSaverOn_ = active;
  update();
}

void DBusSessionMonitor::sessionLock() {
  ++signalsHandled_;
  lockSignalled_ = true;
  update();
}

void DBusSessionMonitor::sessionUnlock() {
  ++signalsHandled_;
  lockSignalled_ = false;
  update();
}

void DBusSessionMonitor::sessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                                  const QStringList& /*invalidated*/) {
  ++signalsHandled_;
  if (interfaceName == kSession) applyChanges(changed);
}

void DBusSessionMonitor::applyChanges(const QVariantMap& changed) {
  if (const auto active = changed.find(QStringLiteral("Active")); active != changed.end()) {
    sessionActive_ = active->toBool();
  }
  if (const auto locked = changed.find(QStringLiteral("LockedHint")); locked != changed.end()) {
    const bool hint = locked->toBool();
    if (lockedHint_ && !hint) lockSignalled_ = false;  // the locker has been unlocked
    lockedHint_ = hint;
  }
  update();
}

void DBusSessionMonitor::update() {
  const bool lookedAt = !asleep_ && sessionActive_ && !lockedHint_ && !lockSignalled_ && !screenSaverOn_;
  if (lookedAt == lookedAt_) return;
  lookedAt_ = lookedAt;
  if (lookedAt) {
    onWoke.notify();
  } else {
    onSlept.notify();
  }
}

}  // namespace gestly::platform
