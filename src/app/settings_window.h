// The settings window's frame: a top-level window titled "Gestly Settings", 560 by 760 where the screen
// has room (else the screen's free area, with the content scrolling), placed on screen, with the main
// menu's commands as the window's shortcuts Ctrl+, Ctrl+Q and Ctrl+W; a Linux settings window has no
// menu bar. Created by AppDelegate on the first opening and kept: closing only hides it. Main thread only.
//
// The content is built by a SettingsContentFactory, so the settings view plugs in without the shell
// knowing it; until one is given the window is empty.
#pragma once

#include <functional>

#include "app/ports.h"

class QWidget;

namespace gestly::app {

// Builds the window's content from the parts; the window takes ownership of the widget.
using SettingsContentFactory = std::function<QWidget*(const SettingsWindowParts& parts)>;

SettingsWindowFactory makeSettingsWindowFactory(SettingsContentFactory content = {});

}  // namespace gestly::app
