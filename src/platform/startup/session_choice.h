// Which way Gestly posts keys and shows its panel in the session it was started in, decided once at
// start-up from what the session offers. The decision is a pure function of the facts, so every kind of
// session can be checked without one; gathering the facts is the platform services' job.
//
// Any thread; no state.
#pragma once

#include <string>

namespace gestly::platform {

// What the session offers, as found at start-up.
struct SessionFacts {
  bool waylandDisplay = false;       // WAYLAND_DISPLAY is set
  bool x11Display = false;           // DISPLAY is set
  std::string sessionType;           // XDG_SESSION_TYPE as given ("x11", "wayland", "tty", or empty)
  bool qtWaylandPlugin = false;      // Qt's Wayland platform plugin is installed
  bool virtualKeyboard = false;      // the compositor answers and offers zwp_virtual_keyboard_manager_v1
  bool layerShell = false;           // the compositor answers and offers zwlr_layer_shell_v1
  bool uinputWritable = false;       // /dev/uinput can be opened for writing
  bool notifications = false;        // org.freedesktop.Notifications is on the session bus
  bool remoteDesktopPortal = false;  // the RemoteDesktop portal is on the session bus and offers a keyboard
  std::string desktop;               // the first name in XDG_CURRENT_DESKTOP ("sway", "GNOME", "KDE"), if any
};

enum class KeyRoute {
  xtest,            // XTest on the X display, uinput when XTest is missing
  virtualKeyboard,  // the Wayland virtual keyboard protocol
  uinput,           // a uinput keyboard
  remoteDesktop,    // the desktop's RemoteDesktop portal, after the user's consent
  none,             // nothing reaches the focused window
};

enum class PanelKind {
  window,        // the panel's own X11 window (override-redirect, out of the window manager's hands)
  layerShell,    // an overlay layer-shell surface
  notification,  // a desktop notification per show
  none,          // no panel: a window would take the focus
};

struct StartupChoice {
  KeyRoute keys = KeyRoute::none;
  PanelKind panel = PanelKind::none;
  // The lines for the log, one per decision, e.g. "keys: wayland virtual keyboard".
  std::string message;
  // The key path in a sentence for the user, naming what is missing when there is none, e.g. "Keys are
  // sent through the virtual keyboard of sway." Shown by the settings window's key-access notice.
  std::string keyPath;
  friend bool operator==(const StartupChoice&, const StartupChoice&) = default;
};

StartupChoice chooseStartup(const SessionFacts& facts);

}  // namespace gestly::platform
