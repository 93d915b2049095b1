// The pieces of a private desktop that the end-to-end tests, the soak test and the start-up benchmark
// run the program on: a background child process, a private session bus, private home folders and trayer
// as the system tray. Test-only; used from the test's own thread, together with XServer (support.h).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace gestly::testing {

// A child process running in the background, its output appended to a file; killed (SIGKILL) and
// reaped when the object goes, unless it has exited already.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::filesystem::path& output);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Has it exited? Reaps it the first time it has; its status is kept for status().
  bool exited();
  [[nodiscard]] std::optional<int> status() const { return status_; }
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// What a program prints (stdout and stderr), whatever its exit status.
std::string programOutput(const std::vector<std::string>& argv);

// Writes the configuration of a private session bus into `folder` and returns its path: the machine's
// session configuration, but with no service folder other than folder/services (see
// tests/support/session-bus.conf.in), so a daemon the machine has installed (a notification daemon above
// all) is never started in place of the service a test provides. The machine's services named in
// `machineServices` (bus names) are linked into it, for a test that needs one started on demand, as the
// accessibility bus.
std::filesystem::path writeSessionBusConfig(const std::filesystem::path& folder,
                                            const std::vector<std::string>& machineServices = {});

// A private session bus (dbus-daemon, by writeSessionBusConfig with `machineServices`) with
// DBUS_SESSION_BUS_ADDRESS set to it while alive; the daemon is ended (SIGTERM) on destruction. Given a
// listening address ("unix:path=..."), it listens there and that address, without the daemon's id, is the one
// set: then the bus can be stopped and started again at the same place, as a desktop's bus restarts.
class SessionBus {
 public:
  explicit SessionBus(std::string listen = {}, std::vector<std::string> machineServices = {});
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  [[nodiscard]] bool ok() const { return !address_.empty(); }
  [[nodiscard]] const std::string& address() const { return address_; }
  [[nodiscard]] int pid() const { return pid_; }
  // Ends the daemon and waits until it is gone.
  void stop();
  // Starts a new daemon at the same listening address; false when it did not start.
  bool restart();

 private:
  void start();

  TempDir folder_;
  std::string listen_;
  std::vector<std::string> machineServices_;
  std::string address_;
  int pid_ = -1;
  std::optional<ScopedEnv> env_;
};

// Makes HOME, XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR as
// owner-only folders of the same names in `dir`; returns each variable with its folder, to be set.
std::vector<std::pair<std::string, std::filesystem::path>> makePrivateHomeFolders(
    const std::filesystem::path& dir);

// The folders of makePrivateHomeFolders in a fresh TempDir, set for the scope, so the program never touches
// the real user's files. Every test binary runs in one (tests/support/test_main.cpp); a test makes its own
// where it needs a fresh one or to know where its files go.
class PrivateHome {
 public:
  PrivateHome();
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;
  [[nodiscard]] const TempDir& dir() const { return dir_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  // Where the program keeps its settings and its log under this home.
  [[nodiscard]] std::filesystem::path settingsFile() const;
  [[nodiscard]] std::filesystem::path logFile() const;

 private:
  TempDir dir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// trayer as the system tray, docked at the top right of the current DISPLAY, once its panel is shown. A
// trayer that exits or shows no panel within 15 s is started once more; null if that one fails too, with
// what both printed in `log`.
std::unique_ptr<Child> startTrayer(const std::filesystem::path& log);
bool trayerPanelShown();
// Does a window manager run on the current DISPLAY (_NET_SUPPORTING_WM_CHECK is set on the root)?
bool windowManagerRunning();

// Is the program's settings window ("Gestly Settings") shown on the current DISPLAY?
bool settingsWindowShown();

// Calls `method` of a test host's probe (bus name `service`, object `object`, interface `service`) on
// the session bus, with an optional string argument; returns dbus-send's printed reply.
std::string callProbe(const std::string& service, const std::string& object, const std::string& method,
                      const std::optional<std::string>& argument = std::nullopt);

}  // namespace gestly::testing
