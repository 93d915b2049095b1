// Whether the desktop session Gestly is started in can be reached, asked before any window exists.
//
// Qt aborts with a core dump when its display cannot be opened or its platform plugin is missing;
// program::run asks this first so the user reads a plain sentence instead, and QtMessageWatch turns the
// failures this check cannot foresee into the same kind of sentence. Main thread, before the application
// object exists; no state.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gestly::platform {

// Absent when a display is there to use; otherwise why not, as one line for the terminal.
// QT_QPA_PLATFORM is honoured: the Wayland and X11 plugins it names must be there and their display must
// answer; a plugin of another kind (offscreen, vnc) is taken as the chooser's business.
// Left to Qt, a Wayland compositor alone is not enough when Qt's Wayland platform plugin is missing: then
// an X display must be there for Qt to fall back to.
std::optional<std::string> displayProblem();
// The same with Qt's platform plugins looked for in `platformPluginFolders`.
std::optional<std::string> displayProblem(const std::vector<std::filesystem::path>& platformPluginFolders);

// The folders Qt looks for its platform plugins in, as Qt itself finds them: QT_QPA_PLATFORM_PLUGIN_PATH,
// then "platforms" under each of Qt's library paths (QT_PLUGIN_PATH, Qt's plugin folder as a qt.conf
// beside the program sets it, the program's folder). Asks a Qt application object; when none exists yet,
// a short-lived one is made for the question.
std::vector<std::filesystem::path> qtPlatformPluginFolders();
// Whether Qt's Wayland platform plugin is in one of `platformPluginFolders`.
bool qtWaylandPluginInstalled(const std::vector<std::filesystem::path>& platformPluginFolders);
bool qtWaylandPluginInstalled();
inline constexpr const char* kQtWaylandPlugin = "libqwayland-generic.so";
inline constexpr const char* kQtWaylandEglPlugin = "libqwayland-egl.so";
inline constexpr const char* kQtXcbPlugin = "libqxcb.so";

}  // namespace gestly::platform
