/*
 * Decides whether a display can be used by connecting to it, and words a failure as one line.
 * Plugins named in QT_QPA_PLATFORM take a route of their own, which tries the displays those
 * plugins need; otherwise the Wayland socket is tried first and the X display after it. Probe
 * connections are closed at once, so the caller gets an answer and no open handle.
 */
#include "platform/display_check.h"

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace gestly::platform {
namespace {

// An empty variable counts as unset, so callers test for null alone. The pointer leads into the
// environment and is not a copy.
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
    // "wayland-0" with XDG_RUNTIME_DIR=/run/user/1000 becomes /run/user/1000/wayland-0.
    socketPath = std::filesystem::path(runtime) / socketPath;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = socketPath.string();
  // Equality is refused too, to leave room for the terminating zero: copy writes none, it comes
  // from the zeroed address.
  if (text.size() >= sizeof address.sun_path) return false;
  text.copy(address.sun_path, text.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The connection has to succeed, since a socket file may outlive the compositor that made it.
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

// The platform plugins QT_QPA_PLATFORM names in turn ("wayland;xcb", each possibly with ":options").
std::vector<std::string> chosenPlatforms(std::string_view text) {
  // "wayland;xcb:a=1" gives "wayland" and "xcb". A trailing ';' adds nothing, while ";;" leaves an
  // empty name that chosenDisplayProblem passes over.
  std::vector<std::string> names;
  while (!text.empty()) {
    const auto end = text.find(';');
    const std::string_view entry = text.substr(0, end);
    names.emplace_back(entry.substr(0, entry.find(':')));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return names;
}

// For a plugin chosen by hand: absent when one of the chosen X11 or Wayland plugins has its display, or
// when another kind of plugin (offscreen, vnc ...) is among them.
std::optional<std::string> chosenDisplayProblem(const std::vector<std::string>& platforms) {
  const char* wayland = variable("WAYLAND_DISPLAY");
  const char* x11 = variable("DISPLAY");
  std::string missing;
  for (const auto& name : platforms) {
    if (name == "xcb") {
      if (x11 != nullptr && x11Reachable(x11)) return std::nullopt;
      // The reasons pile up because a later name in the list may still have its display; they are
      // used only when none does.
      missing +=
          std::string(missing.empty() ? "" : ", ") +
          (x11 == nullptr ? "DISPLAY is not set" : "DISPLAY=" + std::string(x11) + " cannot be opened");
    } else if (name.rfind("wayland", 0) == 0) {
      if (wayland != nullptr && waylandReachable(wayland)) return std::nullopt;
      missing += std::string(missing.empty() ? "" : ", ") +
                 (wayland == nullptr ? "WAYLAND_DISPLAY is not set"
                                     : "WAYLAND_DISPLAY=" + std::string(wayland) + " cannot be reached");
    } else if (!name.empty()) {
      return std::nullopt;
    }
  }
  // Reached with no reason when the value held nothing but empty names, as in ";".
  if (missing.empty()) return std::nullopt;
  return "no display: QT_QPA_PLATFORM asks for a display that is not there (" + missing + ")";
}

}  // namespace

std::optional<std::string> displayProblem() {
  return displayProblem(qtPlatformPlugins());
}

std::optional<std::string> displayProblem(const std::filesystem::path& platformPlugins) {
  if (const char* chosen = variable("QT_QPA_PLATFORM")) return chosenDisplayProblem(chosenPlatforms(chosen));
  const char* wayland = variable("WAYLAND_DISPLAY");
  const char* x11 = variable("DISPLAY");
  if (wayland == nullptr && x11 == nullptr) {
    return "no display: Gestly runs in a desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  }
  if (wayland != nullptr && waylandReachable(wayland)) {
    // A compositor that answers settles the matter in this block: either Qt has a way to draw, or
    // the reason returned names both the missing plugin and the X display.
    if (qtWaylandPluginInstalled(platformPlugins) || (x11 != nullptr && x11Reachable(x11)))
      return std::nullopt;
    return std::string("no display: WAYLAND_DISPLAY=") + wayland +
           " answers but Qt's Wayland platform plugin is missing (no " +
           (platformPlugins / kQtWaylandPlugin).string() + "; install qt6-wayland), and " +
           (x11 == nullptr ? std::string("DISPLAY is not set")
                           : "DISPLAY=" + std::string(x11) + " cannot be opened");
  }
  if (x11 != nullptr && x11Reachable(x11)) return std::nullopt;
  // At least one of the two is set here, as the case of neither has returned above.
  std::string names;
  if (wayland != nullptr) names += std::string("WAYLAND_DISPLAY=") + wayland;
  if (x11 != nullptr) names += (names.empty() ? "" : ", ") + std::string("DISPLAY=") + x11;
  return "no display: cannot connect to the desktop session (" + names + ")";
}

}  // namespace gestly::platform
