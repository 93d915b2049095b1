// SessionMonitor over D-Bus: logind's PrepareForSleep and our session's Active and LockedHint on the system
// bus, and the screen saver's ActiveChanged (freedesktop and GNOME names) on the session bus.
//
// Owned by Program and lent to the shell; lives on the main thread, whose event loop delivers the signals.
// Missing buses or services are not an error: the matching notifications simply never come.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "platform/session_monitor.h"

namespace gestly::platform {

class DBusSessionMonitor final : public QObject, public SessionMonitor {
  Q_OBJECT

 public:
  // Bus addresses for tests with private daemons; empty means the standard system or session bus.
  explicit DBusSessionMonitor(QString systemBusAddress = {}, QString sessionBusAddress = {});
  ~DBusSessionMonitor() override;

  void start() override;
  // The object path of our logind session once it is known (empty before), for tests.
  [[nodiscard]] const QString& sessionPath() const { return sessionPath_; }

 private Q_SLOTS:
  void prepareForSleep(bool sleeping);
  void screenSaverActiveChanged(bool active);
  void sessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                const QStringList& invalidated);

 private:
  void findSession();
  void watchSession(const QString& path);

  QString systemName_;
  QString sessionName_;
  QDBusConnection system_;
  QDBusConnection session_;
  QString sessionPath_;
  bool sessionActive_ = true;
  bool sessionLocked_ = false;
};

}  // namespace gestly::platform
