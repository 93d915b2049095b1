// The Linux services Gestly runs on, picked once at start-up.
//
// Program calls makePlatformServices() on the main thread after the QApplication exists, owns the pieces
// for the life of the program and lends them to their users (the action runner, the settings store, the
// HUD).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "actions/key_poster.h"
#include "actions/url_opener.h"
#include "dispatch/observers.h"
#include "feedback/hud_timeline.h"
#include "platform/startup/session_choice.h"
#include "settings/settings_store.h"

namespace gestly::platform {

namespace wayland {
class Connection;
}

struct PlatformServices {
  std::unique_ptr<actions::UrlOpener> urls;
  std::unique_ptr<actions::KeyPoster> keys;
  std::unique_ptr<settings::UrlHandlerQuery> urlHandlers;
  // What the HUD draws on; null for the HUD's own window (X11).
  std::unique_ptr<feedback::HudSurface> panel;
  StartupChoice choice;
  // Asks the desktop for key access now (the RemoteDesktop portal's consent); empty where keys need no
  // asking. Lives as long as `keys`.
  std::function<void()> requestKeyAccess;
  // Gestly's own Wayland connection, when the panel or the keys use it.
  std::shared_ptr<wayland::Connection> wayland;
  // What the services hear of one another (the log's lines when the connection is lost), for as long as
  // they are kept.
  std::vector<dispatch::Subscription> heard;
};

// GIO for URLs and the dictation question. Keys and panel as chooseStartup() decides from the session;
// the decision goes to the log, one line each.
PlatformServices makePlatformServices();

// The facts of the running session. `connection` is Gestly's Wayland connection, if one was made.
SessionFacts sessionFacts(const wayland::Connection* connection);

}  // namespace gestly::platform
