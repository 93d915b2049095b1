#include "platform/platform_services.h"

#include <unistd.h>

#include <QTimer>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "log/log.h"
#include "platform/display_check.h"
#include "platform/gio_url_opener.h"
#include "platform/key_posting.h"
#include "platform/notification_panel.h"
#include "platform/portal_key_path.h"
#include "platform/wayland/layer_shell_panel.h"
#include "platform/wayland/virtual_keyboard_key_path.h"
#include "platform/wayland/wayland_connection.h"

namespace gestly::platform {
namespace {

const char* variable(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read at start-up
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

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
  ~PanelSwitch() override { *handle_ = nullptr; }
  PanelSwitch(const PanelSwitch&) = delete;
  PanelSwitch& operator=(const PanelSwitch&) = delete;

  // Null once the switch is gone.
  [[nodiscard]] std::shared_ptr<PanelSwitch*> handle() const { return handle_; }
  void replace(std::unique_ptr<feedback::HudSurface> next) {
    current_->withdraw();
    current_ = std::move(next);
  }

  std::optional<feedback::Rect> screenArea() override { return current_->screenArea(); }
  double setText(const std::string& text) override { return current_->setText(text); }
  void present(const feedback::Rect& frame, double alpha) override { current_->present(frame, alpha); }
  void withdraw() override { current_->withdraw(); }

 private:
  std::unique_ptr<feedback::HudSurface> current_;
  std::shared_ptr<PanelSwitch*> handle_ = std::make_shared<PanelSwitch*>(this);
};

// The Wayland virtual keyboard while the connection holds, then uinput where it can be had.
class FallbackKeyPath final : public KeyPath {
 public:
  FallbackKeyPath(std::unique_ptr<KeyPath> first, std::unique_ptr<KeyPath> then)
      : first_(std::move(first)), then_(std::move(then)) {}
  bool usable() override { return first_->usable() || then_->usable(); }
  void post(const settings::KeyStroke& stroke) override {
    if (first_->usable()) {
      first_->post(stroke);
    } else if (then_->usable()) {
      then_->post(stroke);
    }
  }

 private:
  std::unique_ptr<KeyPath> first_;
  std::unique_ptr<KeyPath> then_;
};

std::unique_ptr<NotificationPanel> notificationPanel() {
  auto panel = std::make_unique<NotificationPanel>();
  panel->onFailed = [](const std::string& error) {
    log::Log::write("panel: none (desktop notifications failed: " + error + ")");
  };
  return panel;
}

// What the panel and the keys fall back to once Gestly's own Wayland connection is lost; the log says so.
void fallBackWhenLost(wayland::Connection& connection, const StartupChoice& choice, PanelSwitch* panel) {
  std::weak_ptr<PanelSwitch*> panelHandle;
  if (panel != nullptr) panelHandle = panel->handle();
  const bool layerShell = choice.panel == PanelKind::layerShell;
  const bool virtualKeyboard = choice.keys == KeyRoute::virtualKeyboard;
  connection.onLost = [panelHandle, layerShell, virtualKeyboard](const std::string& why) {
    // Later, from the main loop: the loss may be found in the middle of a call of the panel's.
    QTimer::singleShot(0, [panelHandle, layerShell, virtualKeyboard, why] {
      log::Log::write("wayland: lost Gestly's own connection to the compositor (" + why + ")");
      if (layerShell) {
        const bool notifications = NotificationPanel::serviceAvailable();
        log::Log::write(notifications
                            ? "panel: desktop notifications (the layer shell went with the connection)"
                            : "panel: none (the layer shell went with the connection and there is no "
                              "notification service)");
        if (const auto handle = panelHandle.lock(); handle && *handle != nullptr) {
          (*handle)->replace(notifications ? std::unique_ptr<feedback::HudSurface>(notificationPanel())
                                           : std::make_unique<NoPanel>());
        }
      }
      if (virtualKeyboard) {
        log::Log::write(
            ::access("/dev/uinput", W_OK) == 0
                ? "keys: uinput (the virtual keyboard went with the connection)"
                : "keys: none (the virtual keyboard went with the connection and /dev/uinput is not "
                  "writable)");
      }
    });
  };
}

}  // namespace

SessionFacts sessionFacts(const wayland::Connection* connection) {
  SessionFacts facts;
  facts.waylandDisplay = variable("WAYLAND_DISPLAY") != nullptr;
  facts.x11Display = variable("DISPLAY") != nullptr;
  if (const char* type = variable("XDG_SESSION_TYPE")) facts.sessionType = type;
  facts.qtWaylandPlugin = qtWaylandPluginInstalled();
  facts.virtualKeyboard =
      connection != nullptr && connection->keyboardManager() != nullptr && connection->seat() != nullptr;
  facts.layerShell = connection != nullptr && connection->layerShell() != nullptr &&
                     connection->compositor() != nullptr && connection->shm() != nullptr;
  facts.uinputWritable = ::access("/dev/uinput", W_OK) == 0;
  facts.notifications = NotificationPanel::serviceAvailable();
  // Only asked where it could be the path: the portal may have to be started by the bus first.
  facts.remoteDesktopPortal = (facts.waylandDisplay || facts.sessionType == "wayland") &&
                              !facts.virtualKeyboard && !facts.uinputWritable && PortalKeyPath::present();
  if (const char* desktop = variable("XDG_CURRENT_DESKTOP")) {
    facts.desktop = desktop;
    facts.desktop = facts.desktop.substr(0, facts.desktop.find(':'));
  }
  return facts;
}

PlatformServices makePlatformServices() {
  PlatformServices services;
  services.urls = std::make_unique<GioUrlOpener>();
  services.urlHandlers = std::make_unique<GioUrlHandlerQuery>();
  if (variable("WAYLAND_DISPLAY") != nullptr) services.wayland = wayland::Connection::open();
  services.choice = chooseStartup(sessionFacts(services.wayland.get()));
  std::istringstream lines(services.choice.message);
  for (std::string line; std::getline(lines, line);) log::Log::write(line);

  switch (services.choice.keys) {
    case KeyRoute::xtest:
      services.keys = std::make_unique<SystemKeyPoster>(std::make_unique<XTestKeyPath>(),
                                                        std::make_unique<UinputKeyPath>());
      break;
    case KeyRoute::virtualKeyboard:
      // Made now and kept: the compositor needs the keyboard before the first stroke.
      services.keys = std::make_unique<SystemKeyPoster>(
          nullptr,
          std::make_unique<FallbackKeyPath>(
              std::make_unique<wayland::VirtualKeyboardKeyPath>(services.wayland),
              std::make_unique<UinputKeyPath>()),
          true);
      break;
    case KeyRoute::remoteDesktop: {
      auto portal = std::make_unique<PortalKeyPath>();
      services.requestKeyAccess = [path = portal.get()] { path->requestAccess(); };
      services.keys = std::make_unique<SystemKeyPoster>(nullptr, std::move(portal), true);
      break;
    }
    case KeyRoute::uinput:
    case KeyRoute::none: {
      // uinput stays the path when nothing else is: the device may become writable later (the udev rule
      // takes effect at the next login).
      auto uinput = std::make_unique<UinputKeyPath>();
      uinput->prepare();  // early, so the compositor knows the keyboard before the first stroke
      const bool x11 = services.choice.panel == PanelKind::window;
      services.keys = std::make_unique<SystemKeyPoster>(x11 ? std::make_unique<XTestKeyPath>() : nullptr,
                                                        std::move(uinput), !x11);
      break;
    }
  }

  PanelSwitch* panelSwitch = nullptr;
  switch (services.choice.panel) {
    case PanelKind::layerShell: {
      auto panel =
          std::make_unique<PanelSwitch>(std::make_unique<wayland::LayerShellPanel>(services.wayland));
      panelSwitch = panel.get();
      services.panel = std::move(panel);
      break;
    }
    case PanelKind::notification:
      services.panel = notificationPanel();
      break;
    case PanelKind::window:
      break;
    case PanelKind::none:
      services.panel = std::make_unique<NoPanel>();
      break;
  }
  if (services.wayland) fallBackWhenLost(*services.wayland, services.choice, panelSwitch);
  return services;
}

}  // namespace gestly::platform
