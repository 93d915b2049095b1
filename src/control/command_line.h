// The options of the command line: the control options `gestly --pause 15m`, `--resume`,
// `--toggle-watching`, `--practice on|off`, `--status` and `--quit` talk to a Gestly that is already
// running instead of starting one; `--help` and `--version` answer on their own. Qt's own options
// (`-platform xcb`, `-style fusion`, ...) start the program as usual; anything else is a usage error, so a
// mistyped option never starts a second program by accident.
//
// Pure parsing, no I/O; usable from any thread. The client that sends the parsed command over the session
// bus is platform::runControlCommand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace gestly::control {

struct ControlCommand {
  enum class Action : std::uint8_t { pause, resume, toggleWatching, practice, status, quit, help, version };
  Action action = Action::help;
  std::uint32_t seconds = 0;  // pause: how long; 0 means until the program is started again
  bool on = false;            // practice: the new value

  friend bool operator==(const ControlCommand&, const ControlCommand&) = default;
};

struct UsageError {
  std::string message;  // one line, without the program name or the usage line
  friend bool operator==(const UsageError&, const UsageError&) = default;
};

// No arguments, or only Qt's own options: the program starts as usual.
struct NotControl {
  friend bool operator==(const NotControl&, const NotControl&) = default;
};

using ParsedCommandLine = std::variant<NotControl, ControlCommand, UsageError>;

// `args` are the arguments after the program name. A control option must stand alone (with its value).
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// "30s", "15m", "1h", a plain number of seconds, or "until-restart" (0). Absent for anything else,
// including zero and durations that do not fit in 32 bits of seconds.
std::optional<std::uint32_t> parseDuration(std::string_view text);

// The one-line usage, printed after a usage error.
std::string_view usageLine();
// The full help text of --help, ending in a newline.
std::string_view helpText();

}  // namespace gestly::control
