// Whether the desktop session Gestly is started in can be reached, asked before any window exists.
//
// Qt aborts with a core dump when its display cannot be opened; program::run asks this first so the user
// reads a plain sentence instead. Any thread; no state.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace gestly::platform {

// Absent when a display is there to use; otherwise why not, as one line for the terminal.
// A platform plugin chosen by hand (QT_QPA_PLATFORM) is the chooser's business, except that the X11 and
// Wayland ones still need their display.
// A Wayland compositor alone is not enough when Qt's Wayland platform plugin is missing: then an X display
// must be there for Qt to fall back to.
std::optional<std::string> displayProblem();
// The same with Qt's platform plugins looked for in `platformPlugins`.
std::optional<std::string> displayProblem(const std::filesystem::path& platformPlugins);

// The folder of Qt's own platform plugins.
std::filesystem::path qtPlatformPlugins();
// Whether Qt's Wayland platform plugin is in `platformPlugins` or under a QT_PLUGIN_PATH folder.
bool qtWaylandPluginInstalled(const std::filesystem::path& platformPlugins = qtPlatformPlugins());
inline constexpr const char* kQtWaylandPlugin = "libqwayland-generic.so";

}  // namespace gestly::platform
