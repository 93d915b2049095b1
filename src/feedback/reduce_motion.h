// The desktop's "reduce motion" preference, read from GSettings each time it is asked.
//
// Main thread. GNOME and desktops that share its schema keep it as org.gnome.desktop.interface
// enable-animations; where that schema or key is missing the answer is false (animate).
#pragma once

namespace gestly::feedback {

bool reduceMotion();

}  // namespace gestly::feedback
