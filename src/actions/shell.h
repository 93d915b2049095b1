// Runs the text of a command action under the user's login shell and turns the outcome into the
// action's result.
//
// shell blocks its calling thread until the shell it started has exited (at most the time limit and the
// grace after it), so it runs on a worker thread, never on the main thread. Any number may run at once: each
// call owns its child, pipe and time limit, and nothing is shared between calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gestly::actions {

inline constexpr double kCommandTimeLimit = 20.0;  // seconds
// How long a command stopped by the time limit has to end after SIGTERM before it is sent SIGKILL.
inline constexpr double kKillGrace = 2.0;  // seconds

inline constexpr std::string_view kCouldNotStart = "could not start the command";
inline constexpr std::string_view kTookTooLong = "command took too long";
// Followed by the signal's name without "SIG", for example "command was killed by signal SEGV".
inline constexpr std::string_view kKilledBySignal = "command was killed by signal ";

// The user's login shell from the password database, "/bin/sh" when the entry names none.
std::string loginShell();

// Runs `<login shell> -lc <command>` with standard input and output on the null device and collects
// standard error while it waits for the shell to exit. The action is the shell: when it exits, `shell`
// takes its status and the standard error written so far and returns at once. A program the shell left
// running (`someapp &`) belongs to the user: it is neither waited for nor signalled, even if it still holds
// standard error open; what it writes there later is read and dropped on a detached thread
// ("gestly.stderr") that ends when the last such program closes the pipe.
//
// If the shell still runs after `timeLimit` seconds, its process group (the shell and everything it
// started) is sent SIGTERM, and SIGKILL `killGrace` seconds later if the shell has not exited by then.
// Absent on exit status 0; otherwise the "command exited " log line is written and the result is
// "command took too long" (stopped by the time limit), "command was killed by signal <NAME>" (ended by
// any other signal) or "command failed (exit N)". `command` is trimmed and non-empty.
// `program` is the shell to run, loginShell() when empty. When the command failed, `details` (if given)
// receives the last lines of its standard error (see errorTail), empty when it said nothing; on success
// it is left empty.
std::optional<std::string> shell(std::string_view command, double timeLimit = kCommandTimeLimit,
                                 const std::string& program = {}, double killGrace = kKillGrace,
                                 std::string* details = nullptr);

// The last kTailLines lines of standard error `errors` (trimmed, undecodable bytes replaced), cut to
// their last kTailCharacters characters: what a person trying the command needs to see beside the failure.
inline constexpr std::size_t kTailLines = 3;
inline constexpr std::size_t kTailCharacters = 300;
std::string errorTail(std::string_view errors);

}  // namespace gestly::actions
