#include "desktop_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "support.h"

namespace gestly::testing {

namespace fs = std::filesystem;

Child::Child(const std::vector<std::string>& argv, const fs::path& output) {
  pid_ = ::fork();
  if (pid_ == 0) {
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

Child::~Child() {
  if (!exited()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool Child::exited() {
  if (status_) return true;
  int status = 0;
  if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) return pid_ <= 0;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

std::string programOutput(const std::vector<std::string>& argv) {
  std::string text;
  runProgram(argv, &text);
  return text;
}

SessionBus::SessionBus(std::string listen) : listen_(std::move(listen)) {
  start();
  if (!address_.empty()) env_.emplace("DBUS_SESSION_BUS_ADDRESS", address_);
}

void SessionBus::start() {
  std::vector<std::string> argv{"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"};
  if (!listen_.empty()) argv.push_back("--address=" + listen_);
  std::string bus;
  runProgram(argv, &bus);
  std::istringstream lines(bus);
  std::string printed;
  std::getline(lines, printed);
  lines >> pid_;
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
  pid_ = -1;
}

bool SessionBus::restart() {
  stop();
  start();
  return pid_ > 0;
}

PrivateHome::PrivateHome() {
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    const fs::path dir = dir_ / name;
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    env_.push_back(std::make_unique<ScopedEnv>(name, dir.string()));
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

std::string callProbe(const std::string& service, const std::string& object, const std::string& method,
                      const std::optional<std::string>& argument) {
  std::vector<std::string> argv{"dbus-send",         "--session", "--print-reply",
                                "--dest=" + service, object,      service + "." + method};
  if (argument) argv.push_back("string:" + *argument);
  return programOutput(argv);
}

}  // namespace gestly::testing
