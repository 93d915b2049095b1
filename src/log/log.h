// The program's log file: one time-stamped line per event, written in the background.
//
// Log::write may be called from any thread and returns at once; lines are formatted and appended on the
// serial queue "gestly.log", built on first use and kept until the process ends. Failures are silent.
// The file is $XDG_STATE_HOME/Gestly/gestly.log (~/.local/state/Gestly/gestly.log when unset), decided
// once on first use.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace gestly::log {

class Log {
 public:
  // No line is longer than this, time stamp and line feed included: a longer message is cut short on a
  // character boundary and ends in "… [truncated N bytes]", N being the bytes of the message left out.
  static constexpr std::size_t kMaxLineBytes = 4096;

  // Appends "<ISO 8601 UTC time> <message>\n" to the log file.
  static void write(std::string message);
  // Where the lines go.
  static const std::filesystem::path& path();
  // Blocks until every line written before this call is in the file. For tests and tools only.
  static void flush();
};

}  // namespace gestly::log
