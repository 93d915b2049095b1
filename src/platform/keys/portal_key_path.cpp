/*
 * Obtains a RemoteDesktop session in three requests (create it, select the keyboard, start) and
 * sends strokes through it as key code events. post keeps a stroke and begins the chain when idle;
 * each successful onResponse leads to the next call, and the last one sends the kept stroke.
 * state_ steers it all: answers count only while asking, fail leads to refused, where post drops
 * strokes until requestAccess is called, and a session closed by the desktop leads back to idle.
 */
#include "platform/keys/portal_key_path.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <utility>

#include "actions/key_codes.h"
#include "log/log.h"

namespace gestly::platform {
namespace {

constexpr QLatin1String kService{"org.freedesktop.portal.Desktop"};
constexpr QLatin1String kPath{"/org/freedesktop/portal/desktop"};
constexpr QLatin1String kRemoteDesktop{"org.freedesktop.portal.RemoteDesktop"};
constexpr QLatin1String kRequest{"org.freedesktop.portal.Request"};
constexpr QLatin1String kSession{"org.freedesktop.portal.Session"};
constexpr uint kKeyboard = 1;  // AvailableDeviceTypes / types: 1 keyboard, 2 pointer, 4 touchscreen

// The portal names a request after the caller's unique bus name: ":1.42" becomes "1_42".
QString requestPath(const QDBusConnection& bus, const QString& token) {
  QString sender = bus.baseService();
  if (sender.startsWith(u':')) sender.remove(0, 1);
  sender.replace(u'.', u'_');
  return kPath + QStringLiteral("/request/") + sender + u'/' + token;
}

// Takes the session handle as an object path or as a plain string. A missing value gives empty
// text, which onResponse treats as a failure.
QString objectPathText(const QVariant& value) {
  if (value.canConvert<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
  return value.toString();
}

}  // namespace

PortalKeyPath::PortalKeyPath(QDBusConnection bus) : bus_(std::move(bus)) {}

PortalKeyPath::~PortalKeyPath() {
  if (!session_.isEmpty()) {
    bus_.call(QDBusMessage::createMethodCall(kService, session_, kSession, QStringLiteral("Close")),
              QDBus::NoBlock);
  }
}

bool PortalKeyPath::present(const QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  QDBusMessage get = QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << kRemoteDesktop << QStringLiteral("AvailableDeviceTypes");
  // Waits three seconds at most; an error or no answer by then counts as no portal. The types are
  // a bit mask: 3 (keyboard and pointer) passes, 2 (pointer alone) does not.
  const QDBusReply<QDBusVariant> reply = bus.call(get, QDBus::Block, 3000);
  return reply.isValid() && (reply.value().variant().toUInt() & kKeyboard) != 0;
}

bool PortalKeyPath::usable() {
  return state_ != State::refused;
}

void PortalKeyPath::post(const settings::KeyStroke& stroke) {
  if (state_ == State::started) return send(stroke);
  if (state_ == State::refused) return;
  // One stroke is kept, not a queue: when A and then B are posted during the consent dialog, only
  // B is sent.
  pending_ = stroke;
  if (state_ == State::idle) requestAccess();
}

void PortalKeyPath::requestAccess() {
  // A second chain begun while asking would replace requestPath_, and the answer to the first
  // would then be ignored.
  if (state_ == State::started || state_ == State::asking) return;
  state_ = State::asking;
  session_.clear();
  log::Log::write("asking the remote desktop portal for key access");
  call(Step::createSession);
}

void PortalKeyPath::call(Step step) {
  step_ = step;
  // A new token for each request gives each its own path: the third one of caller ":1.42" ends in
  // "/request/1_42/gestly3". A late answer to an earlier step then fails the path comparison in
  // onResponse.
  const QString token = QStringLiteral("gestly%1").arg(++tokens_);
  // Listen before asking: the answer may come before the call returns.
  if (!requestPath_.isEmpty()) {
    bus_.disconnect(kService, requestPath_, kRequest, QStringLiteral("Response"), this,
                    SLOT(onResponse(uint, QVariantMap, QDBusMessage)));
  }
  requestPath_ = requestPath(bus_, token);
  bus_.connect(kService, requestPath_, kRequest, QStringLiteral("Response"), this,
               SLOT(onResponse(uint, QVariantMap, QDBusMessage)));

  QVariantMap options{{QStringLiteral("handle_token"), token}};
  QDBusMessage message;
  switch (step) {
    case Step::createSession:
      options.insert(QStringLiteral("session_handle_token"), token);
      message =
          QDBusMessage::createMethodCall(kService, kPath, kRemoteDesktop, QStringLiteral("CreateSession"));
      message << options;
      break;
    case Step::selectDevices:
      options.insert(QStringLiteral("types"), kKeyboard);
      message =
          QDBusMessage::createMethodCall(kService, kPath, kRemoteDesktop, QStringLiteral("SelectDevices"));
      message << QVariant::fromValue(QDBusObjectPath(session_)) << options;
      break;
    case Step::start:
      message = QDBusMessage::createMethodCall(kService, kPath, kRemoteDesktop, QStringLiteral("Start"));
      message << QVariant::fromValue(QDBusObjectPath(session_)) << QString() << options;
      break;
  }
  // The method's reply matters here only as an error; the outcome of the step arrives as the
  // Response signal. As a child of this object, the watcher cannot outlive it.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
    watcher->deleteLater();
    if (watcher->isError()) {
      log::Log::write("remote desktop portal: " + watcher->error().message().toStdString());
      fail();
    }
  });
}

void PortalKeyPath::onResponse(uint response, const QVariantMap& results, const QDBusMessage& message) {
  // Drops answers that come after a failure or a closed session, and those to a request already
  // replaced.
  if (state_ != State::asking || message.path() != requestPath_) return;
  if (response != 0) {
    log::Log::write(response == 1 ? "remote desktop portal: the user did not allow key access"
                                  : "remote desktop portal: the request failed");
    return fail();
  }
  switch (step_) {
    case Step::createSession:
      session_ = objectPathText(results.value(QStringLiteral("session_handle")));
      if (session_.isEmpty()) return fail();
      // Subscribed as soon as the path is known, so a session that ends during the two remaining
      // steps is noticed too.
      bus_.connect(kService, session_, kSession, QStringLiteral("Closed"), this, SLOT(onClosed()));
      return call(Step::selectDevices);
    case Step::selectDevices:
      return call(Step::start);
    case Step::start:
      // The answer tells which devices were really granted, which may be fewer than were selected.
      if ((results.value(QStringLiteral("devices")).toUInt() & kKeyboard) == 0) {
        log::Log::write("remote desktop portal: the keyboard was not shared");
        return fail();
      }
      state_ = State::started;
      log::Log::write("remote desktop portal: key access granted");
      if (pending_) send(*pending_);
      pending_.reset();
      return;
  }
}

void PortalKeyPath::onClosed() {
  // The desktop ended the session (GNOME does when the user stops sharing): the next stroke asks again.
  log::Log::write("remote desktop portal: the session was closed");
  // The path is needed to unsubscribe, so this comes before session_ is cleared.
  bus_.disconnect(kService, session_, kSession, QStringLiteral("Closed"), this, SLOT(onClosed()));
  session_.clear();
  state_ = State::idle;
}

void PortalKeyPath::fail() {
  if (!session_.isEmpty()) {
    bus_.call(QDBusMessage::createMethodCall(kService, session_, kSession, QStringLiteral("Close")),
              QDBus::NoBlock);
    // Unsubscribing keeps a Closed signal of this session from turning refused back into idle
    // through onClosed, after which the next stroke would ask the user again.
    bus_.disconnect(kService, session_, kSession, QStringLiteral("Closed"), this, SLOT(onClosed()));
  }
  session_.clear();
  pending_.reset();
  state_ = State::refused;
}

// Needs a started session, since session_ goes into each message. The callers see to that: post
// checks the state, and onResponse sets it just before.
void PortalKeyPath::send(const settings::KeyStroke& stroke) {
  for (const actions::LinuxKeyEvent& event : actions::linuxKeyEvents(stroke)) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kRemoteDesktop,
                                                          QStringLiteral("NotifyKeyboardKeycode"));
    message << QVariant::fromValue(QDBusObjectPath(session_)) << QVariantMap() << int{event.code}
            << uint{event.down ? 1U : 0U};
    bus_.call(message, QDBus::NoBlock);  // in order on the one connection; no answer awaited
  }
}

}  // namespace gestly::platform
