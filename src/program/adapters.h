// The real pieces behind the delegate's ports: the action runner, the HUD and chime, and a hand detector
// whose models load on first use.
//
// Program creates and owns them on the main thread; each borrows the object it adapts, which Program
// builds before it and takes down after it.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "actions/gesture_action.h"
#include "app/app_delegate.h"
#include "app/ports.h"
#include "feedback/hud.h"
#include "platform/dbus_control.h"
#include "recognition/hand_detector.h"

namespace gestly::program {

class ActionRunnerPort final : public app::ActionPort {
 public:
  explicit ActionRunnerPort(actions::ActionRunner& runner) : runner_(runner) {}
  std::string summary(const settings::GestureAction& action) override { return actions::summary(action); }
  void run(const settings::GestureAction& action, Completion completion) override {
    runner_.run(action, std::move(completion));
  }

 private:
  actions::ActionRunner& runner_;
};

class HudFeedback final : public app::Feedback {
 public:
  explicit HudFeedback(feedback::HUD& hud) : hud_(hud) {}
  void playFired() override;
  void playFailed() override;
  void showHUD(std::string text) override { hud_.show(std::move(text)); }

 private:
  feedback::HUD& hud_;
};

// Loads the hand models on the camera queue the first time a frame needs them, so start-up does not wait
// for them. A model that cannot be loaded is logged once; every frame then reports no result.
class LazyHandDetector final : public recognition::HandDetector {
 public:
  using Loader = std::function<std::unique_ptr<recognition::HandDetector>(std::string* error)>;
  LazyHandDetector(Loader loader, std::function<void(std::string)> log);
  std::optional<std::vector<recognition::HandObservation>> detect(
      const recognition::ImageView& image) override;
  void resetTracking() override;
  void setHolding(bool holding) override;

 private:
  Loader loader_;
  std::function<void(std::string)> log_;
  bool tried_ = false;
  std::unique_ptr<recognition::HandDetector> detector_;
};

// The day of `when` as the end of a pause names it, seen from `now` (both local times): empty on the same
// day, "tomorrow" on the next, otherwise the date in `locale`'s short format.
std::string pauseDayText(const QDateTime& when, const QDateTime& now, const QLocale& locale);

// The delegate as the bus's control interface sees it.
class DelegateControl final : public platform::ControlTarget {
 public:
  explicit DelegateControl(app::AppDelegate& delegate) : delegate_(delegate) {}
  void pause(std::uint32_t seconds) override;
  void resume() override;
  void setWatching(bool on) override;
  void setPractice(bool on) override;
  void openSettings() override;
  void quit() override;
  [[nodiscard]] platform::ControlState state() const override;

 private:
  app::AppDelegate& delegate_;
};

}  // namespace gestly::program
