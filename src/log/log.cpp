#include "log/log.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "dispatch/serial_queue.h"

namespace gestly::log {
namespace {

// The user's home: $HOME, else the password database (as a session started without HOME would have it).
std::optional<std::filesystem::path> homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return std::nullopt;
}

// Empty when there is no home to put it in: then nothing is logged. Never a shared folder such as /tmp,
// where another user could have planted the file or a link in our place.
std::filesystem::path computePath() {
  // A relative XDG_STATE_HOME is invalid and ignored, as the base-directory rules say.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return std::filesystem::path(state) / "Gestly" / "gestly.log";
  }
  if (const auto home = homeDirectory()) return *home / ".local" / "state" / "Gestly" / "gestly.log";
  return {};
}

dispatch::SerialQueue& queue() {
  // Built on first use and never destroyed: lines posted during exit must not meet a dead queue.
  static auto* q = new dispatch::SerialQueue("gestly.log");
  return *q;
}

// "2026-12-17T20:12:53Z": ISO 8601 internet date-time, UTC, second precision.
std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return {buffer, n};
}

// Opened once, on the queue, at the first line; -1 for the rest of the process when that fails.
// Never closed: the system closes it at exit.
int handle() {
  static const int fd = [] {
    const auto& file = Log::path();
    if (file.empty()) return -1;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    return ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }();
  return fd;
}

void append(const std::string& message) {
  const int fd = handle();
  if (fd < 0) return;  // failures are silent
  const std::string line = timestamp() + " " + message + "\n";
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // failed writes are not reported
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

const std::filesystem::path& Log::path() {
  // Never destroyed, like the queue: a line still queued at exit may reach the first open late.
  static const auto* p = new std::filesystem::path(computePath());
  return *p;
}

void Log::write(std::string message) {
  // The time stamp is taken on the queue, so stamps never decrease down the file.
  queue().async([message = std::move(message)] { append(message); });
}

void Log::flush() {
  queue().drain();
}

}  // namespace gestly::log
