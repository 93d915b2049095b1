// The panel where windows cannot stay out of focus and there is no layer shell (GNOME, Weston): each show
// becomes a desktop notification through org.freedesktop.Notifications, transient and of low urgency,
// which replaces the one before so a run of gestures leaves one banner, not a pile.
//
// Made by the platform services on the main thread and handed to the HUD, whose timeline drives it there.
// The calls are asynchronous on the session bus; the replies come back on the main thread.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>

#include "feedback/hud_timeline.h"

class QDBusConnection;

namespace gestly::platform {

class NotificationPanel final : public feedback::HudSurface {
 public:
  NotificationPanel();
  ~NotificationPanel() override;
  NotificationPanel(const NotificationPanel&) = delete;
  NotificationPanel& operator=(const NotificationPanel&) = delete;

  // Whether the session bus has a notification service running or one it can start.
  static bool serviceAvailable();

  std::optional<feedback::Rect> screenArea() override;
  // Posts the text as a notification; the width returned is only what the timeline expects.
  double setText(const std::string& text) override;
  void present(const feedback::Rect&, double) override {}
  // The notification expires by itself.
  void orderOut() override {}

  // The id the service gave the newest notification (0 before the first answer), for tests.
  [[nodiscard]] std::uint32_t lastId() const { return *lastId_; }

 private:
  std::unique_ptr<QObject> context_;  // owns the pending-call watchers
  std::shared_ptr<std::uint32_t> lastId_ = std::make_shared<std::uint32_t>(0);
};

}  // namespace gestly::platform
