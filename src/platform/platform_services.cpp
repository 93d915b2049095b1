#include "platform/platform_services.h"

#include <unistd.h>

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
  void orderOut() override {}
};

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
          nullptr, std::make_unique<wayland::VirtualKeyboardKeyPath>(services.wayland), true);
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

  switch (services.choice.panel) {
    case PanelKind::layerShell:
      services.panel = std::make_unique<wayland::LayerShellPanel>(services.wayland);
      break;
    case PanelKind::notification:
      services.panel = std::make_unique<NotificationPanel>();
      break;
    case PanelKind::window:
      break;
    case PanelKind::none:
      services.panel = std::make_unique<NoPanel>();
      break;
  }
  return services;
}

}  // namespace gestly::platform
