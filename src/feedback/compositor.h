// Whether a compositing manager draws the desktop, so translucent windows really are translucent.
//
// Main thread, with the Qt application running. On X11 it asks who owns the _NET_WM_CM_S<screen>
// selection; other window systems always composite.
#pragma once

namespace gestly::feedback {

bool compositorActive();

}  // namespace gestly::feedback
