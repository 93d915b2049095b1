// Gestly's control interface on the session bus, for desktop shortcuts and scripts: pause, resume, switch
// watching and practice mode, open the settings, read the state and hear about each gesture that fires.
//
//   bus name     io.github.gestly.Gestly   (the application id)
//   object path  /io/github/gestly/Gestly
//   interface    io.github.gestly.Gestly1
//   methods      Pause(u seconds; 0 = until Gestly restarts), Resume(), SetWatching(b), ToggleWatching(),
//                SetPractice(b), OpenSettings(), Quit()
//   properties   Watching b, Practice b, Paused b, PausedUntil x (Unix seconds, 0 when not timed),
//                Status s (the status line), LastFires a(xsss) (time, pose, hand, result; newest first),
//                all read-only; org.freedesktop.DBus.Properties.PropertiesChanged carries their changes
//   signal       GestureFired(s pose, s hand, s result)
//   A pose is one of the five raw values ("thumbsUp") or the name of one of the user's own gestures.
//
// The object reaches the program only through ControlTarget, so tests serve it with a fake. Owned by
// program::Program, which makes it once the start-up sequence has run; lives on the main thread, whose
// event loop delivers the calls. The target must outlive it.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QLatin1String>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/fire_history.h"

namespace gestly::platform {

class BusProbe;

inline constexpr QLatin1String kControlService{"io.github.gestly.Gestly"};
inline constexpr QLatin1String kControlPath{"/io/github/gestly/Gestly"};
inline constexpr QLatin1String kControlInterface{"io.github.gestly.Gestly1"};

// What the bus shows of the program.
struct ControlState {
  bool watching = false;
  bool practice = false;
  bool paused = false;
  std::int64_t pausedUntil = 0;          // Unix seconds; 0 when not paused or paused until restart
  std::string status;                    // the status line as the menu shows it
  std::vector<control::Fire> lastFires;  // newest first

  friend bool operator==(const ControlState&, const ControlState&) = default;
};

// The program as the control interface sees it. Main thread.
class ControlTarget {
 public:
  virtual ~ControlTarget() = default;
  virtual void pause(std::uint32_t seconds) = 0;  // 0: until the program is started again
  virtual void resume() = 0;
  virtual void setWatching(bool on) = 0;
  virtual void setPractice(bool on) = 0;
  virtual void openSettings() = 0;
  virtual void quit() = 0;  // as the menu's "Quit Gestly"
  [[nodiscard]] virtual ControlState state() const = 0;
};

// One entry of LastFires on the bus, (xsss).
struct DBusFire {
  qint64 time = 0;
  QString pose;    // raw value, e.g. "thumbsUp", or an own gesture's name
  QString hand;    // "left", "right" or "unknown"
  QString result;  // "opened", "exit 0", "sent", "named" or "failed: ..."
};
using DBusFireList = QList<DBusFire>;
QDBusArgument& operator<<(QDBusArgument& argument, const DBusFire& fire);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusFire& fire);
// Registers DBusFire with QtDBus; done by DBusControl, needed by a client reading LastFires.
void registerControlTypes();

class DBusControl final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "io.github.gestly.Gestly1")
  Q_PROPERTY(bool Watching READ watching)
  Q_PROPERTY(bool Practice READ practice)
  Q_PROPERTY(bool Paused READ paused)
  Q_PROPERTY(qlonglong PausedUntil READ pausedUntil)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(gestly::platform::DBusFireList LastFires READ lastFires)

 public:
  // `busAddress` is for tests with a private daemon; empty means the session bus.
  explicit DBusControl(ControlTarget& target, const QString& busAddress = {});
  ~DBusControl() override;
  DBusControl(const DBusControl&) = delete;
  DBusControl& operator=(const DBusControl&) = delete;

  // Publishes the object and claims the bus name. False (and a log line) when there is no bus or the
  // name is held by someone else; the program runs on without remote control then. Once published, a
  // lost bus is looked for every few seconds (asked first by a BusProbe, so a bus that is back but does
  // not answer holds nothing up), and when it answers the object and the name are published on it again
  // (with a log line).
  bool start();

  // The program's state may have changed: sends PropertiesChanged with the properties that differ from
  // what was last published. Cheap when nothing changed; call it after every refresh of the status line.
  void stateChanged();
  // A gesture fired (or was named in practice mode): sends GestureFired, then publishes the new LastFires.
  void fired(const control::Fire& fire);

  [[nodiscard]] bool watching() const;
  [[nodiscard]] bool practice() const;
  [[nodiscard]] bool paused() const;
  [[nodiscard]] qlonglong pausedUntil() const;
  [[nodiscard]] QString status() const;
  [[nodiscard]] DBusFireList lastFires() const;

 public Q_SLOTS:
  Q_SCRIPTABLE void Pause(uint seconds);
  Q_SCRIPTABLE void Resume();
  Q_SCRIPTABLE void SetWatching(bool on);
  Q_SCRIPTABLE void ToggleWatching();
  Q_SCRIPTABLE void SetPractice(bool on);
  Q_SCRIPTABLE void OpenSettings();
  Q_SCRIPTABLE void Quit();

 Q_SIGNALS:
  Q_SCRIPTABLE void GestureFired(const QString& pose, const QString& hand, const QString& result);

 private:
  bool publish();
  void checkBus();
  void reconnect();

  ControlTarget& target_;
  QString busAddress_;
  QString connectionName_;
  QDBusConnection connection_;
  bool published_ = false;
  QTimer busCheck_;
  std::unique_ptr<BusProbe> probe_;  // asks a lost bus whether it answers before QtDBus waits on it
  std::optional<ControlState> last_;
};

}  // namespace gestly::platform

Q_DECLARE_METATYPE(gestly::platform::DBusFire)
