// Turns a Qt key press into the stored KeyStroke, for the settings window's key recorder.
//
// Main thread (it reads a QKeyEvent the recorder is handed).
#pragma once

#include <optional>

#include "settings/settings.h"

class QKeyEvent;

namespace gestly::ui {

// The stroke for a key press: the key's stored code (from the native scan code, which on X11 and Wayland is
// the Linux key code plus 8; from Qt's key for synthetic events without one), Ctrl/Alt/Shift/Super as the
// control/option/shift/command bits, and the label. None for presses of a modifier or lock key alone (the
// recorder keeps waiting) and for keys the stored encoding has no code for.
std::optional<settings::KeyStroke> keyStrokeFromQtEvent(const QKeyEvent& event);

}  // namespace gestly::ui
