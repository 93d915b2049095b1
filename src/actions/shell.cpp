#include "actions/shell.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "actions/text.h"
#include "log/log.h"

extern char** environ;

namespace gestly::actions {
namespace {

using Clock = std::chrono::steady_clock;

// Only the end of standard error reaches the log; a command that floods it must not grow our memory
// without bound, so older bytes are dropped past this much.
constexpr std::size_t kStderrKeep = 1 << 20;

constexpr std::size_t kLoggedCharacters = 300;

// Milliseconds left until `deadline` for poll, rounded up so a wake-up never comes early.
int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>((left + 999) / 1000, 1 << 30));
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

void closeDescriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The child as seen from the thread that started it: its pid, doubling as its process group, and a
// pidfd (when the kernel has them) to wait on it with a deadline.
struct Child {
  pid_t pid = -1;
  int stderrRead = -1;
  int pidfd = -1;
};

std::optional<Child> spawnShell(const std::string& program, std::string_view command) {
  int pipeFds[2];
  // Close-on-exec: children that other threads start at the same moment must not inherit the write end,
  // or our read would wait for them too.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;

  FileActions files;
  posix_spawn_file_actions_addopen(files.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(files.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(files.get(), pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(files.get(), STDERR_FILENO + 1);

  // Its own process group, so the time limit reaches whatever the shell started; default signal
  // dispositions and an empty mask, whatever this process set for itself.
  SpawnAttributes attributes;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(attributes.get(), &none);
  posix_spawnattr_setsigdefault(attributes.get(), &all);
  posix_spawnattr_setpgroup(attributes.get(), 0);
  posix_spawnattr_setflags(attributes.get(),
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string arg0 = program, flags = "-lc", text(command);
  char* argv[] = {arg0.data(), flags.data(), text.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), files.get(), attributes.get(), argv, environ);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    return std::nullopt;
  }
  Child child;
  child.pid = pid;
  child.stderrRead = pipeFds[0];
  child.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  return child;
}

// Whether the child has exited, without reaping it: until it is reaped its pid (and so its process group
// id) cannot be reused, which keeps a signal to the group from reaching strangers.
bool hasExited(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Sends `signal` to the child's process group while the shell itself still runs. Once the shell has
// exited, whatever is left in its group was left there for the user and is not ours to stop.
bool signalGroup(const Child& child, int signal) {
  if (hasExited(child.pid)) return false;
  ::kill(-child.pid, signal);
  return true;
}

// `seconds` from now; anything not finite or absurdly large is as good as never.
Clock::time_point after(double seconds) {
  const double bounded = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e9) : 1e9;
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

void keepEnd(std::string& errors, const char* bytes, std::size_t count) {
  errors.append(bytes, count);
  if (errors.size() > 2 * kStderrKeep) errors.erase(0, errors.size() - kStderrKeep);
}

// Reads one chunk of standard error. False at end of file or on an error: the pipe is done.
bool readChunk(int fd, std::string& errors) {
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      keepEnd(errors, chunk, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

// Reads what the pipe holds right now and no more. Everything the exited shell wrote is in it; a program
// it left running may keep the pipe open and go on writing for as long as it lives.
void readWhatIsThere(int fd, std::string& errors) {
  int waiting = 0;
  if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0) return;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return;
  char chunk[8192];
  auto left = static_cast<std::size_t>(waiting);
  while (left > 0) {
    const ssize_t n = ::read(fd, chunk, std::min(left, sizeof chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    keepEnd(errors, chunk, static_cast<std::size_t>(n));
    left -= static_cast<std::size_t>(n);
  }
}

// After the shell has exited, programs it left running may still hold standard error. Closing our end
// would kill them with SIGPIPE at their next warning, so a small thread of their own reads and drops what
// they write until the last of them lets go. Closed at once when nobody holds it any more.
void releaseStandardError(int& fd) {
  pollfd held{fd, POLLIN, 0};
  if (::poll(&held, 1, 0) == 1 && (held.revents & POLLHUP) != 0 && (held.revents & POLLIN) == 0) {
    closeDescriptor(fd);
    return;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  try {
    std::thread([fd] {
      pthread_setname_np(pthread_self(), "gestly.stderr");
      char chunk[4096];
      for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        break;
      }
      ::close(fd);
    }).detach();
    fd = -1;
  } catch (const std::system_error&) {
    closeDescriptor(fd);  // no thread to spare: the programs left behind get SIGPIPE if they write
  }
}

std::string signalName(int signal) {
  const char* name = ::sigabbrev_np(signal);
  return name != nullptr ? std::string(name) : std::to_string(signal);
}

}  // namespace

std::string errorTail(std::string_view errors) {
  const std::string text(trimmed(decodeUtf8Lossy(errors)));
  // Walks back over kTailLines line breaks; fewer lines than that keep the whole text.
  std::size_t start = 0;
  std::size_t end = text.size();
  for (std::size_t line = 0; line < kTailLines; ++line) {
    const std::size_t newline = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
    if (newline == std::string::npos) {
      start = 0;
      break;
    }
    start = newline + 1;
    end = newline;
  }
  return lastCharacters(trimmed(std::string_view(text).substr(start)), kTailCharacters);
}

std::string loginShell() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc == 0 && found != nullptr && found->pw_shell != nullptr && found->pw_shell[0] != '\0') {
      return found->pw_shell;
    }
    return "/bin/sh";
  }
}

std::optional<std::string> shell(std::string_view command, double timeLimit, const std::string& program,
                                 double killGrace, std::string* details) {
  if (details != nullptr) details->clear();
  auto started = spawnShell(program.empty() ? loginShell() : program, command);
  if (!started) return std::string(kCouldNotStart);
  Child child = *started;

  const auto limit = after(timeLimit);
  std::optional<Clock::time_point> killAt;  // set once the limit has sent SIGTERM
  bool killed = false;

  // Standard error is read while waiting, so a chatty child never blocks on a full pipe; the wait ends
  // with the shell, whoever else still holds the pipe.
  std::string errors;
  for (;;) {
    int timeout = killed ? -1 : millisecondsUntil(killAt ? *killAt : limit);
    // Kernels before 5.3 have no pidfd: look in on the shell now and then.
    if (child.pidfd < 0) timeout = timeout < 0 ? 20 : std::min(timeout, 20);
    // poll skips negative descriptors: a missing pidfd, or standard error once it is closed.
    pollfd watched[2] = {{child.pidfd, POLLIN, 0}, {child.stderrRead, POLLIN, 0}};
    if (::poll(watched, 2, timeout) < 0) {
      // EINTR, or a passing shortage of memory: nothing is known, but the limit is still looked at.
      watched[0].revents = watched[1].revents = 0;
    }
    if (watched[1].revents != 0 && !readChunk(child.stderrRead, errors)) closeDescriptor(child.stderrRead);
    if (child.pidfd >= 0 ? watched[0].revents != 0 : hasExited(child.pid)) break;
    if (!killAt && Clock::now() >= limit) {
      if (signalGroup(child, SIGTERM)) killAt = after(killGrace);
    } else if (killAt && !killed && Clock::now() >= *killAt) {
      killed = signalGroup(child, SIGKILL);
    }
  }
  if (child.stderrRead >= 0) {
    readWhatIsThere(child.stderrRead, errors);
    releaseStandardError(child.stderrRead);
  }
  closeDescriptor(child.pidfd);

  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  const bool signalled = WIFSIGNALED(status);
  const int code = signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  if (!signalled && code == 0) {
    log::Log::write("command exited 0");
    return std::nullopt;
  }

  // Standard error's last characters follow a colon; a silent command's line ends at its status.
  const std::string said = lastCharacters(trimmed(decodeUtf8Lossy(errors)), kLoggedCharacters);
  log::Log::write("command exited " + std::to_string(code) + (said.empty() ? "" : ": " + said));
  if (details != nullptr) *details = errorTail(errors);
  if (killAt) return std::string(kTookTooLong);
  if (signalled) return std::string(kKilledBySignal) + signalName(code);
  return "command failed (exit " + std::to_string(code) + ")";
}

}  // namespace gestly::actions
