// Whether the desktop session Gestly is started in can be reached, asked before any window exists.
//
// Qt aborts with a core dump when its display cannot be opened; program::run asks this first so the user
// reads a plain sentence instead. Any thread; no state.
#pragma once

#include <optional>
#include <string>

namespace gestly::platform {

// Absent when a display is there to use; otherwise why not, as one line for the terminal.
// A platform plugin chosen by hand (QT_QPA_PLATFORM) is taken as the chooser's business.
std::optional<std::string> displayProblem();

}  // namespace gestly::platform
