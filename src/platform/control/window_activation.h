// Bringing Gestly's window forward for another launch of Gestly, with what the desktop gave that launch.
//
// On Wayland a window is activated with an xdg-activation token: the launcher's (XDG_ACTIVATION_TOKEN),
// else its startup id (GNOME hands its launch ids out as tokens), else a token of Gestly's own, which a
// compositor that wants input behind every activation answers by marking the window as wanting attention.
// Qt's Wayland plugin takes the token from XDG_ACTIVATION_TOKEN when the window asks to be activated.
// On X11 the startup id's time stamp goes with _NET_ACTIVE_WINDOW, so the window manager's focus-stealing
// prevention sees the launch as the user's latest action, and the launch's startup sequence is ended.
//
// Owned by program::Program, made on the main thread with the platform services' Wayland connection; used
// there for the launch that started Gestly and for each later launch.
#pragma once

#include <QWindow>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/control/single_instance.h"

namespace gestly::platform {

namespace wayland {
class Connection;
}

class WindowActivation {
 public:
  // `connection`: Gestly's own Wayland connection, for tokens of its own; may be null.
  explicit WindowActivation(std::shared_ptr<wayland::Connection> connection);

  // Runs `show`, which shows the window and asks for its activation, with the launch's token in place for
  // Qt, then activates the window shown with the launch's startup id on X11.
  void bringForward(const HandOver& handOver, const std::function<void()>& show);

  // Once Gestly has started from a launcher that gave it a startup id: on X11 the launcher's busy
  // feedback is ended when no window was shown for it (with the icon in the tray none is), since Qt ends
  // it only when a window appears.
  void started(const HandOver& launch);

  // The token used on Wayland for `handOver`, making one of Gestly's own when the launch brought none.
  std::string waylandToken(const HandOver& handOver);

 private:
  std::shared_ptr<wayland::Connection> connection_;
};

// The X server time at which the launch began, as its startup id carries it ("..._TIME<ms>"); 0 when the
// id has none.
unsigned long startupIdTime(std::string_view startupId);

}  // namespace gestly::platform
