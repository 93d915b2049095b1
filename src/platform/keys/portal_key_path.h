// Key strokes through the desktop's RemoteDesktop portal (org.freedesktop.portal.RemoteDesktop of
// xdg-desktop-portal, with the GNOME or KDE backend): the path that needs no set-up step, at the price of
// the desktop asking the user for consent. The consent is asked once, at the first stroke or when the
// settings window asks for it, and the portal's session is kept for the life of the program. GNOME 43
// cannot remember the consent: it asks again in each login session.
//
// Made by the platform services on the main thread and used there only; the portal's answers arrive as
// D-Bus signals on the same thread's event loop.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <optional>

#include "platform/keys/key_posting.h"

class QDBusMessage;

namespace gestly::platform {

class PortalKeyPath final : public QObject, public KeyPath {
  Q_OBJECT

 public:
  enum class State {
    idle,     // not asked yet, or the desktop ended the session: the next stroke asks again
    asking,   // the portal's requests are under way; the user may be looking at the consent dialog
    started,  // keys can be sent
    refused,  // the user said no, or the portal failed: not asked again until requestAccess()
  };

  explicit PortalKeyPath(QDBusConnection bus = QDBusConnection::sessionBus());
  ~PortalKeyPath() override;
  PortalKeyPath(const PortalKeyPath&) = delete;
  PortalKeyPath& operator=(const PortalKeyPath&) = delete;

  // Whether the portal is on `bus` and offers a keyboard (its AvailableDeviceTypes). Blocks for a moment.
  static bool present(const QDBusConnection& bus = QDBusConnection::sessionBus());

  // Usable unless the user refused or the portal failed: a stroke posted before the session has started
  // asks for it and is sent once it has.
  bool usable() override;
  // Sends the stroke's modifiers around the key as key codes, pressed and released. While the consent is
  // being asked, the latest stroke waits for it.
  void post(const settings::KeyStroke& stroke) override;
  // Asks the desktop for a session now, unless one is running or being asked for; after a refusal, asks
  // again.
  void requestAccess();
  [[nodiscard]] State state() const { return state_; }

 private slots:  // NOLINT(readability-redundant-access-specifiers)
  void onResponse(uint response, const QVariantMap& results, const QDBusMessage& message);
  void onClosed();

 private:
  enum class Step { createSession, selectDevices, start };
  void call(Step step);
  void fail();
  void send(const settings::KeyStroke& stroke);

  QDBusConnection bus_;
  State state_ = State::idle;
  Step step_ = Step::createSession;
  QString requestPath_;  // the Request object whose Response is awaited
  QString session_;      // the session's object path once created
  int tokens_ = 0;
  std::optional<settings::KeyStroke> pending_;
};

}  // namespace gestly::platform
