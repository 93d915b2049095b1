/*
 * Tests the displays named in the environment by connecting to them and hanging up again, since a
 * variable that is set proves nothing about a server that answers. Wayland is probed first over a
 * plain Unix socket; the X display is opened through Xlib only when Wayland cannot serve Qt. The
 * first usable route ends the check, and otherwise the names that were tried end up in the
 * returned sentence.
 */
#include "platform/display_check.h"

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace gestly::platform {
namespace {

// An empty value counts as unset: DISPLAY= gives null just like a missing DISPLAY.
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
    // With XDG_RUNTIME_DIR=/run/user/1000, the name wayland-0 becomes /run/user/1000/wayland-0.
    socketPath = std::filesystem::path(runtime) / socketPath;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = socketPath.string();
  // The size must stay below the array's, because copy() writes no terminator; the last byte left
  // over from the zeroed address serves as one.
  if (text.size() >= sizeof address.sun_path) return false;
  text.copy(address.sun_path, text.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A socket file left behind by a dead compositor still exists but refuses the connection, so
  // only connecting tells.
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

}  // namespace

std::optional<std::string> displayProblem() {
  return displayProblem(qtPlatformPlugins());
}

std::optional<std::string> displayProblem(const std::filesystem::path& platformPlugins) {
  if (variable("QT_QPA_PLATFORM") != nullptr) return std::nullopt;
  const char* wayland = variable("WAYLAND_DISPLAY");
  const char* x11 = variable("DISPLAY");
  if (wayland == nullptr && x11 == nullptr) {
    return "no display: Gestly runs in a desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  }
  if (wayland != nullptr && waylandReachable(wayland)) {
    if (qtWaylandPluginInstalled(platformPlugins) || (x11 != nullptr && x11Reachable(x11)))
      return std::nullopt;
    return std::string("no display: WAYLAND_DISPLAY=") + wayland +
           " answers but Qt's Wayland platform plugin is missing (no " +
           (platformPlugins / kQtWaylandPlugin).string() + "; install qt6-wayland), and " +
           (x11 == nullptr ? std::string("DISPLAY is not set")
                           : "DISPLAY=" + std::string(x11) + " cannot be opened");
  }
  if (x11 != nullptr && x11Reachable(x11)) return std::nullopt;
  // At least one name is set by now, for example "WAYLAND_DISPLAY=wayland-0, DISPLAY=:0"; a
  // variable that is not set is left out.
  std::string names;
  if (wayland != nullptr) names += std::string("WAYLAND_DISPLAY=") + wayland;
  if (x11 != nullptr) names += (names.empty() ? "" : ", ") + std::string("DISPLAY=") + x11;
  return "no display: cannot connect to the desktop session (" + names + ")";
}

}  // namespace gestly::platform
