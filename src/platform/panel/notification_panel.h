// The panel where windows cannot stay out of focus and there is no layer shell (GNOME, Weston): each show
// becomes a desktop notification through org.freedesktop.Notifications, of normal urgency (the lowest
// urgency GNOME Shell shows as a banner), transient and silent. Each one replaces the one before, so a run
// of gestures leaves one banner, not a pile, and it is withdrawn when the panel would go, so it neither
// stays until the pointer moves nor waits in the message list.
//
// Made by the platform services on the main thread and handed to the HUD, whose timeline drives it there.
// The calls are asynchronous on the session bus; the replies come back on the main thread. When the
// service fails to answer a show, `onFailed` hears of it once and the panel shows nothing more.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

#include "dispatch/signal.h"
#include "feedback/hud_timeline.h"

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
  // Withdraws the notification of the newest show.
  void withdraw() override;

  // Emitted once, on the main thread, with the service's error when a show was refused.
  dispatch::Signal<const std::string&> onFailed;

  // The id the service gave the newest notification (0 before the first answer), for tests.
  [[nodiscard]] std::uint32_t lastId() const { return state_->lastId; }
  [[nodiscard]] bool failed() const { return state_->failed; }

 private:
  struct State {
    std::uint32_t lastId = 0;
    int pending = 0;  // Notify calls not answered yet
    bool closeWhenAnswered = false;
    bool open = false;  // lastId is on screen and not withdrawn
    bool failed = false;
  };
  void close();
  static void withdraw(std::uint32_t id);

  std::unique_ptr<QObject> context_;  // owns the pending-call watchers
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace gestly::platform
