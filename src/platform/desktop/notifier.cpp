#include "platform/desktop/notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <utility>

#include "log/log.h"
#include "platform/session/bus_probe.h"

namespace gestly::platform {

namespace {

// Each connection gets its own name: one made again after the bus returned is never the dead one.
QString connectionName() {
  static std::atomic<int> counter{0};
  return QStringLiteral("gestly-notifier-%1").arg(++counter);
}

}  // namespace

// How many notices wait for a bus that is being asked; older ones give way.
constexpr std::size_t kMostWaiting = 4;

FreedesktopNotifier::FreedesktopNotifier(QString busAddress)
    : busAddress_(std::move(busAddress)),
      probe_(std::make_unique<BusProbe>(BusProbe::Bus::session, busAddress_)) {
  connect();
  everConnected_ = QDBusConnection(connectionName_).isConnected();
}

FreedesktopNotifier::~FreedesktopNotifier() {
  QDBusConnection::disconnectFromBus(connectionName_);
}

void FreedesktopNotifier::connect() {
  if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
  connectionName_ = connectionName();
  if (busAddress_.isEmpty()) {
    QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
  } else {
    QDBusConnection::connectToBus(busAddress_, connectionName_);
  }
}

void FreedesktopNotifier::notify(const std::string& summary, const std::string& body) {
  // A bus that went away and came back gets a fresh connection; one that was never there is not looked
  // for (that could start a bus).
  if (everConnected_ && !QDBusConnection(connectionName_).isConnected()) {
    waiting_.emplace_back(summary, body);
    if (waiting_.size() > kMostWaiting) waiting_.pop_front();
    probe_->ask([this](bool answered) {
      if (answered) connect();
      if (!QDBusConnection(connectionName_).isConnected()) {
        waiting_.clear();
        return;
      }
      log::Log::write("notifications: the session bus has returned; notices are sent again");
      for (const auto& [waitingSummary, waitingBody] : std::exchange(waiting_, {})) {
        send(waitingSummary, waitingBody);
      }
    });
    return;
  }
  send(summary, body);
}

void FreedesktopNotifier::send(const std::string& summary, const std::string& body) {
  QDBusConnection bus(connectionName_);
  if (!bus.isConnected()) return;
  QDBusMessage message = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's).
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("io.github.gestly.Gestly"));
  message << QStringLiteral("Gestly") << 0U << QStringLiteral("gestly") << QString::fromStdString(summary)
          << QString::fromStdString(body) << QStringList() << hints << -1;
  // No answer is awaited: a missing server must not hold up the main thread.
  message.setAutoStartService(true);
  bus.send(message);
}

}  // namespace gestly::platform
