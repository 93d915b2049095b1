/*
 * Predicts whether Qt will find a usable display by combining three kinds of evidence: environment
 * variables, plugin files on disk and trial connections. A non-empty QT_QPA_PLATFORM decides
 * alone, entry by entry; otherwise Wayland is tried before X11. A display counts only when it
 * answers and a matching plugin file exists, and each failed path adds its reason to the single
 * line returned. Trial connections are closed at once, so nothing is held between calls.
 */
#include "platform/desktop/display_check.h"

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace gestly::platform {
namespace {

// A variable set to the empty string counts as unset. The pointer refers to the environment
// itself, so it holds only while that stays unchanged.
const char* variable(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before any thread starts
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// WAYLAND_DISPLAY names a socket, relative to XDG_RUNTIME_DIR unless absolute.
bool waylandReachable(const std::string& name) {
  std::filesystem::path socketPath(name);
  if (socketPath.is_relative()) {
    const char* runtime = variable("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return false;
    // With XDG_RUNTIME_DIR=/run/user/1000, "wayland-0" becomes /run/user/1000/wayland-0.
    socketPath = std::filesystem::path(runtime) / socketPath;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = socketPath.string();
  // A path that exactly fills sun_path is refused too: copy() writes no terminator, so the last
  // byte must stay zero from the initialisation above.
  if (text.size() >= sizeof address.sun_path) return false;
  text.copy(address.sun_path, text.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Success shows that something listens on the socket; no Wayland message is exchanged.
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

bool x11Reachable(const char* name) {
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}

bool hasPlugin(const std::vector<std::filesystem::path>& folders, std::initializer_list<const char*> files) {
  std::error_code error;
  for (const auto& folder : folders) {
    for (const char* file : files) {
      // The error_code overload does not throw: a folder that cannot be examined counts as lacking
      // the file, and the search goes on.
      if (std::filesystem::exists(folder / file, error)) return true;
    }
  }
  return false;
}

std::string folderList(const std::vector<std::filesystem::path>& folders) {
  if (folders.empty()) return "no folder";
  std::string list;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // Three folders read "a, b or c", two read "a or b".
    if (i > 0) list += i + 1 == folders.size() ? " or " : ", ";
    list += folders[i].string();
  }
  return list;
}

// The plugins of QT_QPA_PLATFORM, tried in turn by Qt ("wayland;xcb"): the first that has its plugin and
// its display is Qt's. Another kind of plugin (offscreen, vnc, eglfs) needs no desktop and is Qt's
// business.
std::optional<std::string> chosenPlatformProblem(const std::string& chosen,
                                                 const std::vector<std::filesystem::path>& folders) {
  std::string reasons;
  std::string_view rest(chosen);
  while (!rest.empty()) {
    const std::string_view name = rest.substr(0, rest.find(';'));
    // For "wayland;xcb" the first pass drops 8 characters and leaves "xcb". The last name has no
    // semicolon after it, so min caps 4 at 3; removing more than is left would be undefined.
    rest.remove_prefix(std::min(rest.size(), name.size() + 1));
    const std::string option(name.substr(0, name.find(':')));  // "wayland:option" carries plugin options
    if (option.empty()) continue;
    const bool isWayland = option == "wayland" || option == "wayland-egl";
    const bool isX11 = option == "xcb";
    // This accepts the whole list, even when earlier entries failed: "wayland;offscreen" is no
    // problem without a compositor.
    if (!isWayland && !isX11) return std::nullopt;
    std::string why;
    if (isWayland) {
      const char* wayland = variable("WAYLAND_DISPLAY");
      // "wayland" is satisfied by either plugin file, "wayland-egl" by the EGL one alone.
      if (!(option == "wayland" ? hasPlugin(folders, {kQtWaylandPlugin, kQtWaylandEglPlugin})
                                : hasPlugin(folders, {kQtWaylandEglPlugin}))) {
        why = "Qt's Wayland platform plugin is missing (not in " + folderList(folders) +
              "; install qt6-wayland)";
      } else if (wayland == nullptr) {
        why = "WAYLAND_DISPLAY is not set";
      } else if (!waylandReachable(wayland)) {
        why = std::string("WAYLAND_DISPLAY=") + wayland + " does not answer";
      }
    } else {
      const char* x11 = variable("DISPLAY");
      if (!hasPlugin(folders, {kQtXcbPlugin})) {
        why = "Qt's X11 platform plugin is missing (not in " + folderList(folders) + ")";
      } else if (x11 == nullptr) {
        why = "DISPLAY is not set";
      } else if (!x11Reachable(x11)) {
        why = std::string("DISPLAY=") + x11 + " cannot be opened";
      }
    }
    // One usable entry is enough; reasons gathered from earlier entries are dropped.
    if (why.empty()) return std::nullopt;
    reasons += (reasons.empty() ? "" : "; ") + why;
  }
  // Reached without reasons when the value holds only empty entries, such as ";".
  if (reasons.empty()) return std::nullopt;
  return "no display: QT_QPA_PLATFORM=" + chosen + " cannot be used: " + reasons;
}

}  // namespace

std::optional<std::string> displayProblem() {
  return displayProblem(qtPlatformPluginFolders());
}

bool qtWaylandPluginInstalled(const std::vector<std::filesystem::path>& platformPluginFolders) {
  return hasPlugin(platformPluginFolders, {kQtWaylandPlugin, kQtWaylandEglPlugin});
}

std::optional<std::string> displayProblem(const std::vector<std::filesystem::path>& platformPluginFolders) {
  if (const char* chosen = variable("QT_QPA_PLATFORM")) {
    return chosenPlatformProblem(chosen, platformPluginFolders);
  }
  const char* wayland = variable("WAYLAND_DISPLAY");
  const char* x11 = variable("DISPLAY");
  if (wayland == nullptr && x11 == nullptr) {
    return "no display: Gestly runs in a desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  }
  const bool xcbPlugin = hasPlugin(platformPluginFolders, {kQtXcbPlugin});
  if (wayland != nullptr && waylandReachable(wayland)) {
    // The X server is contacted only if the Wayland plugin is missing and the X11 one is present.
    if (qtWaylandPluginInstalled(platformPluginFolders) || (xcbPlugin && x11 != nullptr && x11Reachable(x11)))
      return std::nullopt;
    return std::string("no display: WAYLAND_DISPLAY=") + wayland +
           " answers but Qt's Wayland platform plugin is missing (not in " +
           folderList(platformPluginFolders) + "; install qt6-wayland), and " +
           (x11 == nullptr ? std::string("DISPLAY is not set")
            : !xcbPlugin   ? "Qt's X11 platform plugin is missing too"
                           : "DISPLAY=" + std::string(x11) + " cannot be opened");
  }
  // Reached only when WAYLAND_DISPLAY is unset or does not answer.
  if (x11 != nullptr && x11Reachable(x11)) {
    if (xcbPlugin) return std::nullopt;
    return std::string("no display: DISPLAY=") + x11 +
           " answers but Qt's X11 platform plugin is missing (not in " + folderList(platformPluginFolders) +
           ")";
  }
  // At least one variable is set here, so the list is never empty: for example
  // "WAYLAND_DISPLAY=wayland-0, DISPLAY=:0".
  std::string names;
  if (wayland != nullptr) names += std::string("WAYLAND_DISPLAY=") + wayland;
  if (x11 != nullptr) names += (names.empty() ? "" : ", ") + std::string("DISPLAY=") + x11;
  return "no display: cannot connect to the desktop session (" + names + ")";
}

}  // namespace gestly::platform
