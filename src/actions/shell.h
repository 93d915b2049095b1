// Runs the text of a command action under the user's login shell and turns the outcome into the
// action's result.
//
// shell blocks its calling thread for the life of the child, so it runs on a worker thread, never on the
// main thread. Any number may run at once: each call owns its child, pipe and time limit, and nothing is
// shared between calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gestly::actions {

inline constexpr double kCommandTimeLimit = 20.0;  // seconds

inline constexpr std::string_view kCouldNotStart = "could not start the command";
inline constexpr std::string_view kTookTooLong = "command took too long";

// The user's login shell from the password database, "/bin/sh" when the entry names none.
std::string loginShell();

// Runs `<login shell> -lc <command>` with standard input and output on the null device, reads standard
// error to its end, then waits. After `timeLimit` seconds the command's process group (the shell and
// everything it started) is sent SIGTERM, once. Absent on exit status 0; otherwise the "command exited "
// log line is written and the result is "command took too long" (ended by a signal) or
// "command failed (exit N)". `command` is trimmed and non-empty.
// `program` is the shell to run, loginShell() when empty.
std::optional<std::string> shell(std::string_view command, double timeLimit = kCommandTimeLimit,
                                 const std::string& program = {});

}  // namespace gestly::actions
