#include "platform/panel/notification_panel.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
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
// For services that honour it: a little longer than the panel stays. The banner is withdrawn when the
// panel goes in any case; GNOME Shell ignores the timeout and keeps a banner until the pointer moves.
constexpr int kExpireMs = 3000;

}  // namespace

NotificationPanel::NotificationPanel() : context_(std::make_unique<QObject>()) {}

NotificationPanel::~NotificationPanel() = default;

bool NotificationPanel::serviceAvailable() {
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  if (bus == nullptr) return false;
  if (bus->isServiceRegistered(kService).value()) return true;
  const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
  return activatable.isValid() && activatable.value().contains(kService);
}

std::optional<feedback::Rect> NotificationPanel::screenArea() {
  // The service places the banner; the timeline only needs somewhere to run.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    return feedback::Rect{double(area.x()), double(area.y()), double(area.width()), double(area.height())};
  }
  return feedback::Rect{0, 0, 1280, 800};
}

double NotificationPanel::setText(const std::string& text) {
  const QString summary = QString::fromStdString(text);
  const double width = feedback::HudLook::textWidth(summary);
  State& state = *state_;
  if (state.failed) return width;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("transient"), true);
  hints.insert(QStringLiteral("suppress-sound"), true);                    // the chime is the sound
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));  // normal
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("io.github.gestly.Gestly"));
  // The banner of the show before is replaced while it is still up; once withdrawn, a new one is made.
  const std::uint32_t replaces = state.open ? state.lastId : 0;
  call << QStringLiteral("Gestly") << replaces << QStringLiteral("gestly") << summary << QString()
       << QStringList() << hints << kExpireMs;
  ++state.pending;
  state.closeWhenAnswered = false;
  auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), context_.get());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(),
                   [this](QDBusPendingCallWatcher* finished) {
                     finished->deleteLater();
                     State& now = *state_;
                     --now.pending;
                     const QDBusPendingReply<std::uint32_t> reply = *finished;
                     if (!reply.isValid()) {
                       if (now.failed) return;
                       now.failed = true;
                       const QDBusError error = reply.error();
                       onFailed.notify((error.name() + QStringLiteral(": ") + error.message()).toStdString());
                       return;
                     }
                     // Two shows sent before the first was answered make two banners: the older goes.
                     if (now.open && now.lastId != reply.value()) withdraw(now.lastId);
                     now.lastId = reply.value();
                     now.open = true;
                     if (now.pending == 0 && now.closeWhenAnswered) close();
                   });
  return width;
}

void NotificationPanel::withdraw() {
  // A show still on its way is withdrawn as soon as its id is known.
  if (state_->pending > 0) {
    state_->closeWhenAnswered = true;
    return;
  }
  close();
}

void NotificationPanel::close() {
  State& state = *state_;
  state.closeWhenAnswered = false;
  if (!state.open || state.failed) return;
  state.open = false;
  withdraw(state.lastId);
}

void NotificationPanel::withdraw(std::uint32_t id) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("CloseNotification"));
  call << id;
  // No answer is needed: a notification that has gone already is no error worth a line.
  call.setAutoStartService(false);
  QDBusConnection::sessionBus().send(call);
}

}  // namespace gestly::platform
