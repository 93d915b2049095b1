#include "platform/session_choice.h"

namespace gestly::platform {

StartupChoice chooseStartup(const SessionFacts& facts) {
  StartupChoice choice;
  // Either variable makes it a Wayland session: there XTest reaches only the X clients under Xwayland, and
  // a window of ours would still be placed and focused by the compositor.
  const bool wayland = facts.waylandDisplay || facts.sessionType == "wayland";
  std::string keys;
  std::string panel;
  if (wayland) {
    if (facts.virtualKeyboard) {
      choice.keys = KeyRoute::virtualKeyboard;
      keys = "keys: wayland virtual keyboard";
    } else if (facts.uinputWritable) {
      choice.keys = KeyRoute::uinput;
      keys = "keys: uinput";
    } else {
      keys = "keys: none (the compositor offers no virtual keyboard and /dev/uinput is not writable)";
    }
    if (facts.layerShell) {
      choice.panel = PanelKind::layerShell;
      panel = "panel: wayland layer shell";
    } else if (facts.notifications) {
      choice.panel = PanelKind::notification;
      panel = "panel: desktop notifications";
    } else {
      panel = "panel: none (no layer shell and no notification service)";
    }
  } else {
    if (facts.x11Display) {
      choice.keys = KeyRoute::xtest;
      keys = "keys: x11 xtest";
    } else if (facts.uinputWritable) {
      choice.keys = KeyRoute::uinput;
      keys = "keys: uinput";
    } else {
      keys = "keys: none (no X display and /dev/uinput is not writable)";
    }
    if (facts.x11Display) {
      choice.panel = PanelKind::window;
      panel = "panel: x11 window";
    } else {
      panel = "panel: none (no X display)";
    }
  }
  choice.message = keys + "\n" + panel;
  if (facts.waylandDisplay && !facts.qtWaylandPlugin) {
    choice.message +=
        facts.x11Display
            ? "\nqt: no Wayland platform plugin (package qt6-wayland); windows go through Xwayland"
            : "\nqt: no Wayland platform plugin (package qt6-wayland) and no X display";
  }
  return choice;
}

}  // namespace gestly::platform
