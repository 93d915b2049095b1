/*
 * Sends each notice as a one-way Notify call, over the shared session bus or over a private
 * connection when an address was given. The connection name decides between the two: it is filled
 * only for a private bus, and notify and the destructor both go by it.
 */
#include "platform/notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <utility>

namespace gestly::platform {

FreedesktopNotifier::FreedesktopNotifier(QString busAddress) : busAddress_(std::move(busAddress)) {
  if (!busAddress_.isEmpty()) {
    connectionName_ = QStringLiteral("gestly-notifier");
    QDBusConnection::connectToBus(busAddress_, connectionName_);
  }
}

FreedesktopNotifier::~FreedesktopNotifier() {
  // Only the private connection is closed; the session bus is shared with the rest of the process.
  if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
}

void FreedesktopNotifier::notify(const std::string& summary, const std::string& body) {
  QDBusConnection bus =
      connectionName_.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(connectionName_);
  if (!bus.isConnected()) return;
  QDBusMessage message = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's).
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("io.github.gestly.Gestly"));
  // A replaces_id of 0 makes each notice a new one, and the U suffix gives it the unsigned type
  // Notify expects.
  message << QStringLiteral("Gestly") << 0U << QStringLiteral("gestly") << QString::fromStdString(summary)
          << QString::fromStdString(body) << QStringList() << hints << -1;
  // No answer is awaited: a missing server must not hold up the main thread.
  message.setAutoStartService(true);
  bus.send(message);
}

}  // namespace gestly::platform
