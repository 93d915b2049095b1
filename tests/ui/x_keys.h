// Raw key presses and wheel turns on the test's X server, kept apart because Xlib's macros clash with Qt and
// GoogleTest.
#pragma once

namespace gestly::ui::testing {

// Presses and releases the left Shift key alone, through XTEST. False when the display cannot be reached.
bool tapShiftAlone();

// Moves the pointer to (x, y) of the screen and turns the mouse wheel by `notches` (down when positive),
// through XTEST, as a mouse would. False when the display cannot be reached.
bool turnWheelAt(int x, int y, int notches);

}  // namespace gestly::ui::testing
