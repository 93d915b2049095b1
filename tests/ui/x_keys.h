// Raw key presses on the test's X server, kept apart because Xlib's macros clash with Qt and GoogleTest.
#pragma once

namespace gestly::ui::testing {

// Presses and releases the left Shift key alone, through XTEST. False when the display cannot be reached.
bool tapShiftAlone();

}  // namespace gestly::ui::testing
