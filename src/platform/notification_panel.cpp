/*
 * Sends each text of the HUD as a Notify call on the session bus and returns at once with a text
 * width for the timeline. The id in the reply lands in a shared cell, which the next setText reads
 * and passes on as the notification to replace. One context object ties the pending replies to the
 * panel's lifetime.
 */
#include "platform/notification_panel.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QGuiApplication>
#include <QScreen>
#include <QVariantMap>

#include "feedback/hud.h"

namespace gestly::platform {
namespace {

constexpr auto kService = QLatin1String("org.freedesktop.Notifications");
constexpr auto kPath = QLatin1String("/org/freedesktop/Notifications");
// A little longer than the panel stays, so the banner covers the same moment.
constexpr int kExpireMs = 2000;

}  // namespace

NotificationPanel::NotificationPanel() : context_(std::make_unique<QObject>()) {}

// Deleting context_ takes the waiting watchers with it, so no reply is handled once the panel is
// gone.
NotificationPanel::~NotificationPanel() = default;

bool NotificationPanel::serviceAvailable() {
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  if (bus == nullptr) return false;
  if (bus->isServiceRegistered(kService).value()) return true;
  const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
  // A failed query counts as no service.
  return activatable.isValid() && activatable.value().contains(kService);
}

std::optional<feedback::Rect> NotificationPanel::screenArea() {
  // The service places the banner; the timeline only needs somewhere to run.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    return feedback::Rect{double(area.x()), double(area.y()), double(area.width()), double(area.height())};
  }
  // With no screen a fixed area stands in, so the result is never absent.
  return feedback::Rect{0, 0, 1280, 800};
}

double NotificationPanel::setText(const std::string& text) {
  const QString summary = QString::fromStdString(text);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("transient"), true);
  // The hint is a byte in the notification protocol; a plain int would go over the bus as another
  // type.
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(0)));  // low
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("io.github.gestly.Gestly"));
  // An id of 0 asks for a new notification, any other replaces the one that has it. The empty
  // string is the body, the empty list the actions.
  call << QStringLiteral("Gestly") << *lastId_ << QStringLiteral("gestly") << summary << QString()
       << QStringList() << hints << kExpireMs;
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), context_.get());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(),
                   [lastId = lastId_](QDBusPendingCallWatcher* finished) {
                     const QDBusPendingReply<std::uint32_t> reply = *finished;
                     // An error reply leaves the last known id in place for the next call.
                     if (reply.isValid()) *lastId = reply.value();
                     finished->deleteLater();
                   });
  return feedback::HudLook::textWidth(summary);
}

}  // namespace gestly::platform
