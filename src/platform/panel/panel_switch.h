// The panel's choices that are made while the program runs: no panel at all, and the switch that lets the
// panel in use give way to the next one down when it is lost with Gestly's Wayland connection.
//
// Made by the platform services on the main thread and handed to the HUD, whose timeline drives them
// there; the swap is made between the HUD's calls, from the main loop. What listens to the panels, or for
// their loss, is kept by the switch and goes with it.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dispatch/signal.h"
#include "feedback/hud_timeline.h"

namespace gestly::platform {

// Where a window would take the focus and nothing else can show the panel: shows go nowhere.
class NoPanel final : public feedback::HudSurface {
 public:
  std::optional<feedback::Rect> screenArea() override { return feedback::Rect{0, 0, 1280, 800}; }
  double setText(const std::string&) override { return 0; }
  void present(const feedback::Rect&, double) override {}
  void withdraw() override {}
};

// The panel the HUD draws on, which gives way to the next one down when the one in use is lost with the
// Wayland connection. The swap is made between the HUD's calls, from the main loop.
class PanelSwitch final : public feedback::HudSurface {
 public:
  explicit PanelSwitch(std::unique_ptr<feedback::HudSurface> first) : current_(std::move(first)) {}
  PanelSwitch(const PanelSwitch&) = delete;
  PanelSwitch& operator=(const PanelSwitch&) = delete;

  void replace(std::unique_ptr<feedback::HudSurface> next) {
    current_->withdraw();
    current_ = std::move(next);
  }
  // Keeps a subscription to a panel's news, or to the loss of what a panel is made through, for as long
  // as the switch.
  void keep(dispatch::Subscription subscription) { kept_.push_back(std::move(subscription)); }
  // Runs `task` from the main loop's next turn, unless the switch has gone by then: a panel's loss may be
  // found in the middle of one of its calls, which must not lose its panel under it.
  void later(std::function<void()> task) { QTimer::singleShot(0, &context_, std::move(task)); }

  std::optional<feedback::Rect> screenArea() override { return current_->screenArea(); }
  double setText(const std::string& text) override { return current_->setText(text); }
  void present(const feedback::Rect& frame, double alpha) override { current_->present(frame, alpha); }
  void withdraw() override { current_->withdraw(); }

 private:
  std::unique_ptr<feedback::HudSurface> current_;
  // After the panels they listen to: they go first.
  std::vector<dispatch::Subscription> kept_;
  QObject context_;  // what `later` posted goes with it
};

}  // namespace gestly::platform
