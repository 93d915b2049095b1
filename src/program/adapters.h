// The real pieces behind the delegate's ports: the HUD and chime, the desktop's services (camera
// permission, session changes, the login item, notices, other users of the camera), a hand detector whose
// models load on first use, and the delegate as the control bus sees it.
//
// Program creates and owns them on the main thread. The action runner's and the HUD's ports borrow the
// object they adapt, which Program builds before them and takes down after them; the platform's ports own
// their piece, so nothing the piece calls back outlives the port.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/app_delegate.h"
#include "app/camera_permission.h"
#include "app/device_users.h"
#include "app/notifier.h"
#include "app/ports.h"
#include "app/session_monitor.h"
#include "dispatch/observers.h"
#include "dispatch/queue.h"
#include "feedback/hud.h"
#include "platform/control/dbus_control.h"
#include "platform/desktop/autostart_login_item.h"
#include "platform/desktop/device_camera_permission.h"
#include "platform/desktop/device_users.h"
#include "platform/desktop/notifier.h"
#include "platform/session/dbus_session_monitor.h"
#include "recognition/hand_detector.h"
#include "ui/login_item.h"

namespace gestly::program {

class HudFeedback final : public app::Feedback {
 public:
  explicit HudFeedback(feedback::HUD& hud) : hud_(hud) {}
  void playFired() override;
  void playFailed() override;
  void showHUD(std::string text) override { hud_.show(std::move(text)); }

 private:
  feedback::HUD& hud_;
};

class CameraPermissionPort final : public app::CameraPermission {
 public:
  void request(std::function<void(bool granted)> answer) override { permission_.request(std::move(answer)); }

 private:
  platform::DeviceCameraPermission permission_;
};

class SessionPort final : public app::SessionMonitor {
 public:
  SessionPort();
  void start() override { monitor_.start(); }

 private:
  platform::DBusSessionMonitor monitor_;
  dispatch::Subscription slept_;
  dispatch::Subscription woke_;
};

class LoginItemPort final : public ui::LoginItem {
 public:
  LoginItemPort(std::filesystem::path file, std::filesystem::path executable)
      : item_(std::move(file), std::move(executable)) {}
  [[nodiscard]] bool isEnabled() const override { return item_.isEnabled(); }
  bool setEnabled(bool enabled) override { return item_.setEnabled(enabled); }

 private:
  platform::AutostartLoginItem item_;
};

class NotifierPort final : public app::Notifier {
 public:
  void notify(const std::string& summary, const std::string& body) override {
    notifier_.notify(summary, body);
  }

 private:
  platform::FreedesktopNotifier notifier_;
};

class CameraUsersPort final : public app::DeviceUsers {
 public:
  explicit CameraUsersPort(dispatch::Queue& main);
  bool watch(const std::string& devicePath) override { return users_.watch(devicePath); }
  void stop() override { users_.stop(); }

 private:
  platform::InotifyDeviceUsers users_;
  dispatch::Subscription wanted_;
  dispatch::Subscription free_;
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
