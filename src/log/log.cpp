#include "log/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "dispatch/serial_queue.h"

namespace gestly::log {
namespace {

std::filesystem::path computePath() {
  std::filesystem::path base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::filesystem::path(home) / ".local" / "state";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / "Gestly" / "gestly.log";
}

dispatch::SerialQueue& queue() {
  // Built on first use and never destroyed: lines posted during exit must not meet a dead queue.
  static auto* q = new dispatch::SerialQueue("gestly.log");
  return *q;
}

// "2026-12-17T20:12:53.123Z": ISO 8601, UTC, milliseconds.
std::string timestamp(std::chrono::system_clock::time_point when) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
  std::string text(buffer, n);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(ms % 1000));
  return text + fraction;
}

void append(const std::string& line) {
  const auto& file = Log::path();
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;  // failures are silent
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n <= 0) break;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

const std::filesystem::path& Log::path() {
  static const std::filesystem::path p = computePath();
  return p;
}

void Log::write(std::string message) {
  // The time is taken by the caller's thread so that lines keep the moment of their event.
  const auto when = std::chrono::system_clock::now();
  queue().async([when, message = std::move(message)] { append(timestamp(when) + " " + message + "\n"); });
}

void Log::flush() { queue().drain(); }

}  // namespace gestly::log
