// What the desktop says about drawing: whether the user asked for less motion, and whether a compositing
// manager draws the desktop (so translucent windows really are translucent). The HUD is handed these two
// questions and asks them when it shows.
//
// Main thread, with the Qt application running. Each answer is read afresh every time it is asked.
#pragma once

namespace gestly::platform {

// The "reduce motion" preference from GSettings: GNOME and desktops that share its schema keep it as
// org.gnome.desktop.interface enable-animations. False (animate) where that schema or key is missing.
bool reduceMotion();

// On X11, whether anyone owns the _NET_WM_CM_S<screen> selection; other window systems always composite.
bool compositorActive();

}  // namespace gestly::platform
