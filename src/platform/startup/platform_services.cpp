#include "platform/startup/platform_services.h"

#include <unistd.h>

#include <QTimer>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <vector>

#include "log/log.h"
#include "platform/desktop/display_check.h"
#include "platform/desktop/gio_url_opener.h"
#include "platform/keys/key_posting.h"
#include "platform/keys/portal_key_path.h"
#include "platform/keys/virtual_keyboard_key_path.h"
#include "platform/panel/layer_shell_panel.h"
#include "platform/panel/notification_panel.h"
#include "platform/panel/panel_switch.h"
#include "platform/wayland/wayland_connection.h"

namespace gestly::platform {
namespace {

const char* variable(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read at start-up
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// Desktop notifications as the switch's panel, their failure logged for as long as the switch holds them.
void useNotifications(PanelSwitch& panel) {
  auto notifications = std::make_unique<NotificationPanel>();
  panel.keep(notifications->onFailed.connect([](const std::string& error) {
    log::Log::write("panel: none (desktop notifications failed: " + error + ")");
  }));
  panel.replace(std::move(notifications));
}

// What the panel and the keys fall back to once Gestly's own Wayland connection is lost; the log says so.
// Said from the main loop: the loss may be found in the middle of a call of the panel's. The panel's
// listener is kept by its switch, the others in `heard`.
void fallBackWhenLost(wayland::Connection& connection, const StartupChoice& choice, PanelSwitch* panel,
                      std::vector<dispatch::Subscription>& heard) {
  heard.push_back(connection.onLost.connect([](const std::string& why) {
    QTimer::singleShot(0, [why] {
      log::Log::write("wayland: lost Gestly's own connection to the compositor (" + why + ")");
    });
  }));
  if (choice.panel == PanelKind::layerShell && panel != nullptr) {
    panel->keep(connection.onLost.connect([panel](const std::string&) {
      panel->later([panel] {
        const bool notifications = NotificationPanel::serviceAvailable();
        log::Log::write(notifications
                            ? "panel: desktop notifications (the layer shell went with the connection)"
                            : "panel: none (the layer shell went with the connection and there is no "
                              "notification service)");
        if (notifications) {
          useNotifications(*panel);
        } else {
          panel->replace(std::make_unique<NoPanel>());
        }
      });
    }));
  }
  if (choice.keys == KeyRoute::virtualKeyboard) {
    heard.push_back(connection.onLost.connect([](const std::string&) {
      QTimer::singleShot(0, [] {
        log::Log::write(
            ::access("/dev/uinput", W_OK) == 0
                ? "keys: uinput (the virtual keyboard went with the connection)"
                : "keys: none (the virtual keyboard went with the connection and /dev/uinput is not "
                  "writable)");
      });
    }));
  }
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
    case PanelKind::notification: {
      auto panel = std::make_unique<PanelSwitch>(std::make_unique<NoPanel>());
      useNotifications(*panel);
      services.panel = std::move(panel);
      break;
    }
    case PanelKind::window:
      break;
    case PanelKind::none:
      services.panel = std::make_unique<NoPanel>();
      break;
  }
  if (services.wayland) fallBackWhenLost(*services.wayland, services.choice, panelSwitch, services.heard);
  return services;
}

}  // namespace gestly::platform
