#include "log/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "dispatch/serial_queue.h"
#include "paths/paths.h"

namespace gestly::log {
namespace {

// Empty when there is no home to put it in: then nothing is logged. Never a shared folder such as /tmp,
// where another user could have planted the file or a link in our place.
std::filesystem::path computePath() {
  if (const auto state = paths::stateHome()) return *state / "Gestly" / "gestly.log";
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

// "2026-12-17T20:12:53Z " and the closing line feed.
constexpr std::size_t kFrameBytes = 22;

// A message that would make its line longer than Log::kMaxLineBytes keeps as much of its start as fits
// and ends in a marker saying how much was dropped. The cut falls on a character boundary, so the line
// stays valid UTF-8 when the message was.
std::string capped(std::string message) {
  const std::size_t budget = Log::kMaxLineBytes - kFrameBytes;
  if (message.size() <= budget) return message;
  auto marker = [](std::size_t dropped) {
    return "\xE2\x80\xA6 [truncated " + std::to_string(dropped) + " bytes]";
  };
  // The marker for the whole message is at least as long as the one for the part that is dropped.
  std::size_t keep = budget - marker(message.size()).size();
  while (keep > 0 && (static_cast<unsigned char>(message[keep]) & 0xC0U) == 0x80U) --keep;
  const std::size_t dropped = message.size() - keep;
  message.resize(keep);
  message += marker(dropped);
  return message;
}

}  // namespace

const std::filesystem::path& Log::path() {
  // Never destroyed, like the queue: a line still queued at exit may reach the first open late.
  static const auto* p = new std::filesystem::path(computePath());
  return *p;
}

void Log::write(std::string message) {
  // The time stamp is taken on the queue, so stamps never decrease down the file.
  queue().async([message = capped(std::move(message))] { append(message); });
}

void Log::flush() {
  queue().drain();
}

}  // namespace gestly::log
