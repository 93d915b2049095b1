/*
 * Turns D-Bus signals from the login manager and screen savers into two callbacks, onSlept and
 * onWoke. start() subscribes to the signals whose paths are fixed and asks, without blocking, for
 * the session's object path; the reply adds the subscription to that session's properties. The
 * slots meet in prepareForSleep(), which picks the callback. Only session changes are compared
 * with the state before, so a receiver may hear the same state twice, say from a screen saver and
 * the lock hint.
 */
#include "platform/dbus_session_monitor.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <atomic>

namespace gestly::platform {

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");

// Each monitor gets its own connection names, so private buses never collide with the shared ones.
QString uniqueName(const char* what) {
  // One counter serves both kinds of name: the first monitor gets gestly-system-1 and
  // gestly-session-2, the next one 3 and 4.
  static std::atomic<int> counter{0};
  return QStringLiteral("gestly-%1-%2").arg(QLatin1String(what)).arg(++counter);
}

QDBusConnection connectTo(const QString& address, QDBusConnection::BusType standard, const QString& name) {
  if (address.isEmpty()) return QDBusConnection::connectToBus(standard, name);
  return QDBusConnection::connectToBus(address, name);
}

}  // namespace

// The class must keep declaring the names before the connections: members are built in declaration
// order, and connectTo() reads the names.
DBusSessionMonitor::DBusSessionMonitor(QString systemBusAddress, QString sessionBusAddress)
    : systemName_(uniqueName("system")),
      sessionName_(uniqueName("session")),
      system_(connectTo(systemBusAddress, QDBusConnection::SystemBus, systemName_)),
      session_(connectTo(sessionBusAddress, QDBusConnection::SessionBus, sessionName_)) {}

DBusSessionMonitor::~DBusSessionMonitor() {
  QDBusConnection::disconnectFromBus(systemName_);
  QDBusConnection::disconnectFromBus(sessionName_);
}

void DBusSessionMonitor::start() {
  if (system_.isConnected()) {
    system_.connect(kLogin1, kLogin1Path, kManager, QStringLiteral("PrepareForSleep"), this,
                    SLOT(prepareForSleep(bool)));
    findSession();
  }
  if (session_.isConnected()) {
    for (const QString& service :
         {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver")}) {
      // The freedesktop service lives at two paths depending on the desktop; GNOME's at one.
      const QStringList paths =
          service.startsWith(QStringLiteral("org.gnome"))
              ? QStringList{QStringLiteral("/org/gnome/ScreenSaver")}
              : QStringList{QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")};
      for (const QString& path : paths) {
        // The empty service name accepts the signal from whichever program sends it on this path
        // and interface.
        session_.connect(QString(), path, service, QStringLiteral("ActiveChanged"), this,
                         SLOT(screenSaverActiveChanged(bool)));
      }
    }
  }
}

void DBusSessionMonitor::findSession() {
  // "auto" names the caller's session; a process started outside any session falls back to its PID.
  auto ask = [this](const QString& method, const QVariant& argument, auto fallback) {
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kManager, method);
    call << argument;
    // Owned by the monitor, so a reply still pending when the monitor is destroyed never reaches
    // the lambda below.
    auto* watcher = new QDBusPendingCallWatcher(system_.asyncCall(call), this);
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
  // The fallback keeps its own copy of ask, since it runs after findSession() has returned. The
  // PID is cast because the argument's type becomes part of the call's signature, and logind
  // expects an unsigned 32-bit number. If this fails too, the session path stays empty.
  ask(QStringLiteral("GetSession"), QVariant(QStringLiteral("auto")), [ask] {
    ask(QStringLiteral("GetSessionByPID"), QVariant::fromValue(static_cast<quint32>(::getpid())), [] {});
  });
}

void DBusSessionMonitor::watchSession(const QString& path) {
  sessionPath_ = path;
  system_.connect(kLogin1, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                  QStringLiteral("PropertiesChanged"), this,
                  SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
}

void DBusSessionMonitor::prepareForSleep(bool sleeping) {
  if (sleeping) {
    if (onSlept) onSlept();
  } else if (onWoke) {
    onWoke();
  }
}

void DBusSessionMonitor::screenSaverActiveChanged(bool active) {
  prepareForSleep(active);
}

void DBusSessionMonitor::sessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                                  const QStringList& /*invalidated*/) {
  if (interfaceName != kSession) return;
  // Switching users away makes the session inactive; locking sets the hint. Either means nobody looks.
  const bool wasAwake = sessionActive_ && !sessionLocked_;
  // The map holds only what changed, so a property it lacks keeps its last known value.
  if (const auto active = changed.find(QStringLiteral("Active")); active != changed.end()) {
    sessionActive_ = active->toBool();
  }
  if (const auto locked = changed.find(QStringLiteral("LockedHint")); locked != changed.end()) {
    sessionLocked_ = locked->toBool();
  }
  const bool awake = sessionActive_ && !sessionLocked_;
  // From active and unlocked, LockedHint turning true calls onSlept; Active turning false after
  // that calls nothing, as awake was false already. onWoke follows once the session is both active
  // and unlocked again.
  if (awake != wasAwake) prepareForSleep(!awake);
}

}  // namespace gestly::platform
