/*
 * Turns the facts of a session into a key route, a panel kind, the log text and a sentence for the
 * settings window. chooseStartup() first settles whether the session counts as Wayland, then goes
 * down one ladder of facts for the keys and another for the panel; in each the first fact that
 * holds wins. The route it picks then goes to keyPathSentence(), which words it through the
 * translations installed at that moment, so a translator has to be in place before the call to
 * have an effect.
 */
#include "platform/startup/session_choice.h"

#include <QCoreApplication>
#include <QString>

namespace gestly::platform {
namespace {

// `source` must be a literal marked with QT_TRANSLATE_NOOP in the same "KeyAccess" context, or the
// lookup finds no translation and gives the English text back. With an empty `desktop` arg() is
// skipped, so a text holding %1 may only come with a name.
std::string sentence(const char* source, const std::string& desktop = {}) {
  QString text = QCoreApplication::translate("KeyAccess", source);
  if (!desktop.empty()) text = text.arg(QString::fromStdString(desktop));
  return text.toStdString();
}

// Shown in the settings window, so in the user's language.
std::string keyPathSentence(KeyRoute route, bool wayland, const std::string& desktop) {
  switch (route) {
    case KeyRoute::xtest:
      return sentence(
          QT_TRANSLATE_NOOP("KeyAccess", "Keys are sent through XTest, the X server's test extension."));
    case KeyRoute::virtualKeyboard:
      return desktop.empty() ? sentence(QT_TRANSLATE_NOOP(
                                   "KeyAccess", "Keys are sent through the virtual keyboard of the desktop."))
                             : sentence(QT_TRANSLATE_NOOP(
                                            "KeyAccess", "Keys are sent through the virtual keyboard of %1."),
                                        desktop);
    case KeyRoute::uinput:
      return sentence(
          QT_TRANSLATE_NOOP("KeyAccess", "Keys are sent through a virtual keyboard made with /dev/uinput."));
    case KeyRoute::remoteDesktop:
      return desktop.empty()
                 ? sentence(QT_TRANSLATE_NOOP(
                       "KeyAccess",
                       "Keys are sent through the remote desktop portal of the desktop, once you "
                       "allow it when it asks. GNOME 43 asks again in each session."))
                 : sentence(QT_TRANSLATE_NOOP(
                                "KeyAccess",
                                "Keys are sent through the remote desktop portal of %1, once you allow it "
                                "when it asks. GNOME 43 asks again in each session."),
                            desktop);
    // Leaves the switch for the return below, where `wayland` picks which missing pieces are
    // named.
    case KeyRoute::none:
      break;
  }
  return wayland ? sentence(QT_TRANSLATE_NOOP(
                       "KeyAccess",
                       "No way to send keys: /dev/uinput is not writable and the desktop offers "
                       "no virtual keyboard or remote desktop portal."))
                 : sentence(QT_TRANSLATE_NOOP(
                       "KeyAccess",
                       "No way to send keys: there is no X display and /dev/uinput is not writable."));
}

}  // namespace

StartupChoice chooseStartup(const SessionFacts& facts) {
  StartupChoice choice;
  // Either variable makes it a Wayland session: there XTest reaches only the X clients under Xwayland, and
  // a window of ours would still be placed and focused by the compositor.
  const bool wayland = facts.waylandDisplay || facts.sessionType == "wayland";
  std::string keys;
  std::string panel;
  if (wayland) {
    // The portal comes last, as it alone needs the user's consent: with uinputWritable and
    // remoteDesktopPortal both true and no virtual keyboard, the route is uinput.
    if (facts.virtualKeyboard) {
      choice.keys = KeyRoute::virtualKeyboard;
      keys = "keys: wayland virtual keyboard";
    } else if (facts.uinputWritable) {
      choice.keys = KeyRoute::uinput;
      keys = "keys: uinput";
    } else if (facts.remoteDesktopPortal) {
      choice.keys = KeyRoute::remoteDesktop;
      keys = "keys: remote desktop portal";
    } else {
      // choice.keys keeps its default, KeyRoute::none; the panel ladders rely on PanelKind::none
      // in the same way.
      keys =
          "keys: none (the compositor offers no virtual keyboard, /dev/uinput is not writable and there is "
          "no remote desktop portal)";
    }
    // Settled apart from the keys: a session with only the portal and notifications gets
    // remoteDesktop keys and a notification panel.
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
  // No newline at the end, so the Qt line below brings its own in front.
  choice.message = keys + "\n" + panel;
  choice.keyPath = keyPathSentence(choice.keys, wayland, facts.desktop);
  // Looks at waylandDisplay alone: a session that is Wayland only by its sessionType gets no Qt
  // line.
  if (facts.waylandDisplay && !facts.qtWaylandPlugin) {
    choice.message +=
        facts.x11Display
            ? "\nqt: no Wayland platform plugin (package qt6-wayland); windows go through Xwayland"
            : "\nqt: no Wayland platform plugin (package qt6-wayland) and no X display";
  }
  return choice;
}

}  // namespace gestly::platform
