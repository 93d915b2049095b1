/*
 * Runs the desktop's real programs for tests and reads their state back from what they print.
 * Long-lived programs are either direct children, which are reaped here, or the bus daemon, which
 * forks away and is known only by the pid it prints. Short-lived tools run to their end, and their
 * text is searched for the answer. The bus and the home folders reach the programs through
 * environment variables, so both must be set up before a program that should use them is started.
 */
#include "desktop_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>

#include "support.h"

namespace gestly::testing {

namespace fs = std::filesystem;

// Returns as soon as the fork is made, so a program that can't be run shows up later, as an exit
// with status 127.
Child::Child(const std::vector<std::string>& argv, const fs::path& output) {
  pid_ = ::fork();
  if (pid_ == 0) {
    // Appending keeps the output of an earlier child given the same file, as when startTrayer
    // tries twice.
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
}

// Asking exited() first also covers a failed fork: it answers true for pid -1, and a kill of -1
// would signal every process the user may signal.
Child::~Child() {
  if (!exited()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool Child::exited() {
  // Once reaped, the pid may belong to another process, so it is not waited for again.
  if (status_) return true;
  int status = 0;
  // waitpid gives 0 while the child runs. A failed fork counts as exited, with status() left
  // empty.
  if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) return pid_ <= 0;
  // An exit with 3 is kept as 3, an end by a signal as -1.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

std::string programOutput(const std::vector<std::string>& argv) {
  std::string text;
  runProgram(argv, &text);
  return text;
}

fs::path writeSessionBusConfig(const fs::path& folder, const std::vector<std::string>& machineServices) {
  const fs::path services = folder / "services";
  fs::create_directories(services);
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::istringstream dirs(dataDirs != nullptr && *dataDirs != 0 ? dataDirs : "/usr/local/share:/usr/share");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // With the error code, a data folder without D-Bus services is skipped instead of throwing.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(dir) / "dbus-1/services", ec)) {
      std::istringstream lines(readFile(entry.path()));
      for (std::string line; std::getline(lines, line);) {
        const bool wanted = line.starts_with("Name=") &&
                            std::ranges::find(machineServices, line.substr(5)) != machineServices.end();
        const fs::path link = services / entry.path().filename();
        // The first data folder holding a file of this name wins, in the order of XDG_DATA_DIRS.
        if (wanted && !fs::exists(link)) fs::create_symlink(entry.path(), link);
      }
    }
  }
  std::string text = readFile(GESTLY_SESSION_BUS_TEMPLATE);
  const std::string placeholder = "@SERVICE_DIR@";
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
    text.replace(at, placeholder.size(), services.string());
  }
  const fs::path config = folder / "session-bus.conf";
  writeFile(config, text);
  return config;
}

SessionBus::SessionBus(std::string listen, std::vector<std::string> machineServices)
    : listen_(std::move(listen)), machineServices_(std::move(machineServices)) {
  start();
  // Set once and not by restart(), so the variable still fits after a restart only when a
  // listening address was given.
  if (!address_.empty()) env_.emplace("DBUS_SESSION_BUS_ADDRESS", address_);
}

void SessionBus::start() {
  std::vector<std::string> argv{
      "dbus-daemon", "--config-file=" + writeSessionBusConfig(folder_.path(), machineServices_).string(),
      "--fork", "--print-address=1", "--print-pid=1"};
  if (!listen_.empty()) argv.push_back("--address=" + listen_);
  std::string bus;
  runProgram(argv, &bus);
  std::istringstream lines(bus);
  std::string printed;
  std::getline(lines, printed);
  // If the daemon printed nothing, this read fails and pid_ stays -1, which restart() reports as
  // false.
  lines >> pid_;
  // Given unix:path=/tmp/b, a printed "unix:path=/tmp/b,guid=..." is dropped for the plain form,
  // since a new daemon has a new guid.
  address_ = printed.empty() || listen_.empty() ? printed : listen_;
}

SessionBus::~SessionBus() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

void SessionBus::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Not our child (it forked away): gone once signal 0 finds nobody.
  waitUntil([this] { return ::kill(pid_, 0) != 0; });
  // Keeps the destructor and a second stop() from signalling a pid that may have been reused.
  pid_ = -1;
}

bool SessionBus::restart() {
  stop();
  start();
  return pid_ > 0;
}

std::vector<std::pair<std::string, fs::path>> makePrivateHomeFolders(const fs::path& dir) {
  std::vector<std::pair<std::string, fs::path>> folders;
  for (const char* name :
       {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const fs::path folder = dir / name;
    fs::create_directories(folder);
    // Set explicitly because create_directories leaves the mode to the umask.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    folders.emplace_back(name, folder);
  }
  return folders;
}

PrivateHome::PrivateHome() {
  for (const auto& [name, folder] : makePrivateHomeFolders(dir_.path())) {
    env_.push_back(std::make_unique<ScopedEnv>(name, folder.string()));
  }
}

fs::path PrivateHome::settingsFile() const {
  return dir_ / "XDG_CONFIG_HOME/Gestly/settings.json";
}
fs::path PrivateHome::logFile() const {
  return dir_ / "XDG_STATE_HOME/Gestly/gestly.log";
}

std::unique_ptr<Child> startTrayer(const fs::path& log) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto trayer =
        std::make_unique<Child>(std::vector<std::string>{"trayer", "--edge", "top", "--align", "right",
                                                         "--widthtype", "request", "--height", "24"},
                                log);
    bool shown = false;
    // Ends early if trayer exits, so a crash doesn't cost the full 15 s. A failed attempt's Child
    // is destroyed, and trayer killed, before the next one starts.
    waitUntil([&] { return trayer->exited() || (shown = trayerPanelShown()); }, std::chrono::seconds(15));
    if (shown && !trayer->exited()) return trayer;
  }
  return nullptr;
}

bool trayerPanelShown() {
  return programOutput({"xwininfo", "-root", "-tree"}).find("(\"panel\" \"trayer\")") != std::string::npos;
}

bool windowManagerRunning() {
  return programOutput({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
}

bool settingsWindowShown() {
  return !programOutput({"xdotool", "search", "--onlyvisible", "--name", "^Gestly Settings$"}).empty();
}

// The service name doubles as the interface. Callers search the printed reply, for instance for
// "true".
std::string callProbe(const std::string& service, const std::string& object, const std::string& method,
                      const std::optional<std::string>& argument) {
  std::vector<std::string> argv{"dbus-send",         "--session", "--print-reply",
                                "--dest=" + service, object,      service + "." + method};
  if (argument) argv.push_back("string:" + *argument);
  return programOutput(argv);
}

}  // namespace gestly::testing
