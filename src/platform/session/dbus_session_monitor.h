// When nobody can be looking at the screen, over D-Bus. On the system bus: logind's PrepareForSleep, and our
// session's Active and LockedHint properties and its Lock and Unlock signals. On the session bus: the screen
// saver's ActiveChanged (freedesktop and GNOME names).
//
// Each source keeps its own answer and the screen counts as looked at only while all of them agree:
// awake, session active, not locked, screen saver off. The callbacks fire only when that combined answer
// changes, so a suspend at the lock screen and the resume after it leave the camera off.
//
// Locking has two reporters that may disagree for a while: the Lock signal (logind asking the session to
// lock, at once) and LockedHint (the locker saying it is locked, sometimes later). The session is locked
// while either says so. Unlock withdraws only what Lock said: a LockedHint still true keeps the session
// locked until the hint turns false. A hint that turns from true to false means the locker has been
// unlocked, which also withdraws an earlier Lock (unlocking at the lock screen sends no Unlock).
//
// A lost bus is logged once and retried every few seconds, each time asked first by a BusProbe, so a bus
// that is back but does not answer holds nothing up; what it last said stands meanwhile. When it
// returns, the session's properties and the screen saver are asked again. A bus that is not there at
// start is not looked for later. Without logind or a screen saver there is simply nothing from them:
// they never stop the camera. A screen saver is only asked, never started: one that is not running is off.
//
// Owned by Program, which lends it to the shell behind the shell's SessionMonitor; lives on the main thread,
// whose event loop delivers the signals.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "dispatch/signal.h"
#include "platform/session/bus_probe.h"

namespace gestly::platform {

class DBusSessionMonitor final : public QObject {
  Q_OBJECT

 public:
  // Bus addresses for tests with private daemons; empty means the standard system or session bus.
  explicit DBusSessionMonitor(QString systemBusAddress = {}, QString sessionBusAddress = {});
  ~DBusSessionMonitor() override;

  // Once per change: onSlept when the first reason to stop appears, onWoke when the last one is gone.
  dispatch::Signal<> onSlept;  // displays asleep, screen locked, screen saver on, or session switched away
  dispatch::Signal<> onWoke;   // none of these any more
  // Starts listening; the callbacks must be set before. Never fails: a missing service is ignored.
  void start();

  // Whether the screen can be looked at now, as the callbacks last said (true before any news).
  [[nodiscard]] bool lookedAt() const { return lookedAt_; }
  // For tests: the object path of our logind session once known, whether the questions asked at start
  // (or after a bus came back) have all been answered, and how many signals have been handled.
  [[nodiscard]] const QString& sessionPath() const { return sessionPath_; }
  [[nodiscard]] bool settled() const { return pendingQuestions_ == 0; }
  [[nodiscard]] int signalsHandled() const { return signalsHandled_; }

 private Q_SLOTS:
  void prepareForSleep(bool sleeping);
  void screenSaverActiveChanged(bool active);
  void sessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                const QStringList& invalidated);
  void sessionLock();
  void sessionUnlock();

 private:
  struct Bus {
    QString address;  // empty for the standard bus
    QDBusConnection::BusType type;
    const char* label;  // "system" or "session", for names and log lines
    QString name = {};
    QDBusConnection connection = QDBusConnection(QString());
    bool everConnected = false;  // connected when the monitor started
    bool lost = false;
    std::unique_ptr<BusProbe> probe = {};  // asks a lost bus whether it answers before reconnecting
  };

  void connectBus(Bus& bus);
  void reconnect(Bus& bus);
  void listenToSystem();
  void listenToSession();
  void checkBuses();
  void findSession();
  void watchSession(const QString& path);
  void askScreenSaver(int index);
  void applyChanges(const QVariantMap& changed);
  void settle();
  void update();

  Bus system_;
  Bus session_;
  QTimer busCheck_;
  QString sessionPath_;
  int pendingQuestions_ = 0;
  int signalsHandled_ = 0;

  // What each source last said.
  bool asleep_ = false;
  bool sessionActive_ = true;
  bool lockedHint_ = false;
  bool lockSignalled_ = false;
  bool screenSaverOn_ = false;
  bool lookedAt_ = true;
};

}  // namespace gestly::platform
