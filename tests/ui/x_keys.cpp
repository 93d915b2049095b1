/*
 * Fakes input on the X server named by DISPLAY. Each call opens its own connection, queues XTEST
 * events, has XSync wait until the server has handled them, then closes.
 */
#include "x_keys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace gestly::ui::testing {

bool tapShiftAlone() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  XTestFakeKeyEvent(display, shift, True, CurrentTime);
  XTestFakeKeyEvent(display, shift, False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

bool turnWheelAt(int x, int y, int notches) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  // X treats wheel notches as clicks of button 4 (up) or 5 (down): -2 clicks button 4 twice, 0
  // only moves the pointer.
  const unsigned int button = notches > 0 ? 5 : 4;
  for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) {
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
  }
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

}  // namespace gestly::ui::testing
