#include "actions/shell.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "log_capture.h"
#include "support.h"

namespace gestly::actions {
namespace {

using Lines = std::vector<std::string>;

TEST(Shell, ExitStatusDecidesTheResultAndTheLogLine) {
  struct Case {
    std::string command;
    std::optional<std::string> result;
    Lines log;
  };
  const Case cases[] = {
      {"echo to-stdout-only; echo ignored >&2; exit 0", std::nullopt, {"command exited 0"}},
      {"echo bad >&2; exit 3", "command failed (exit 3)", {"command exited 3: bad"}},
      {"printf '  \\n oops \\n\\n' >&2; exit 1", "command failed (exit 1)", {"command exited 1: oops"}},
      {"exit 2", "command failed (exit 2)", {"command exited 2"}},  // nothing said: no dangling colon
      {"printf ' \\n\\n' >&2; exit 6", "command failed (exit 6)", {"command exited 6"}},
      {"printf 'x\\377y' >&2; exit 4", "command failed (exit 4)", {"command exited 4: x\uFFFDy"}},
  };
  for (const auto& c : cases) {
    testing::LogLines log;
    EXPECT_EQ(shell(c.command, 60), c.result) << c.command;
    EXPECT_EQ(log.added(), c.log) << c.command;
  }
}

// The log keeps its one line; whoever tries the command also gets its last lines of standard error.
TEST(Shell, FailureHandsOverTheLastLinesOfStandardError) {
  struct Case {
    std::string command;
    std::optional<std::string> result;
    std::string details;
  };
  const Case cases[] = {
      {"echo one >&2; echo two >&2; exit 3", "command failed (exit 3)", "one\ntwo"},
      {"printf 'a\\nb\\n\\nc\\nd \\n\\n' >&2; exit 1", "command failed (exit 1)", "c\nd"},
      {"exit 2", "command failed (exit 2)", ""},
      {"echo said >&2; exit 0", std::nullopt, ""},  // success has nothing to explain
      {"echo bye >&2; kill -KILL $$", "command was killed by signal KILL", "bye"},
  };
  for (const auto& c : cases) {
    testing::LogLines log;
    std::string details = "stale";
    EXPECT_EQ(shell(c.command, 60, {}, kKillGrace, &details), c.result) << c.command;
    EXPECT_EQ(details, c.details) << c.command;
  }
  testing::LogLines log;
  std::string details;
  EXPECT_EQ(shell("echo one >&2; echo two >&2; exit 3", 60, {}, kKillGrace, &details),
            "command failed (exit 3)");
  EXPECT_EQ(log.added(), (Lines{"command exited 3: one", "two"}));  // the log line is as it always was
}

TEST(ErrorTail, KeepsThreeLinesAndAtMost300Characters) {
  EXPECT_EQ(errorTail(""), "");
  EXPECT_EQ(errorTail(" \n\t\n"), "");
  EXPECT_EQ(errorTail("only"), "only");
  EXPECT_EQ(errorTail("1\n2\n3"), "1\n2\n3");
  EXPECT_EQ(errorTail("0\n1\n2\n3\n"), "1\n2\n3");
  EXPECT_EQ(errorTail("\n\n2\n3"), "2\n3");
  EXPECT_EQ(errorTail("x\377y"), "x\uFFFDy");
  // One long line is cut from the front, never inside a character.
  std::string longLine;
  for (int i = 0; i < 400; ++i) longLine += "\u00e9";
  EXPECT_EQ(errorTail("first\n" + longLine), longLine.substr(longLine.size() - 600));
}

TEST(Shell, UnknownCommandIsTheShells127) {
  testing::LogLines log;
  EXPECT_EQ(shell("gestly-no-such-command", 60), "command failed (exit 127)");
  const auto lines = log.added();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("command exited 127: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("gestly-no-such-command"), std::string::npos);
}

TEST(Shell, LogsOnlyTheLast300CharactersOfStandardError) {
  testing::LogLines log;
  // 700 x's then 300 two-code-point characters (e + combining acute), then blanks to trim.
  EXPECT_EQ(shell("for i in $(seq 700); do printf x; done >&2;"
                  " for i in $(seq 300); do printf 'e\\314\\201'; done >&2; printf ' \\n' >&2; exit 9",
                  60),
            "command failed (exit 9)");
  std::string expected = "command exited 9: ";
  for (int i = 0; i < 300; ++i) expected += "e\u0301";
  EXPECT_EQ(log.added(), Lines{expected});
}

TEST(Shell, FloodOfStandardErrorKeepsItsEnd) {
  testing::LogLines log;
  // Three megabytes: far more than is kept, and enough to block a child whose pipe is not drained.
  EXPECT_EQ(shell("head -c 3000000 /dev/zero | tr '\\0' x >&2; echo END >&2; exit 1", 60),
            "command failed (exit 1)");
  EXPECT_EQ(log.added(), Lines{"command exited 1: " + std::string(297, 'x') + "END"});
}

TEST(Shell, StandardInputIsAtEndOfFile) {
  testing::LogLines log;
  EXPECT_EQ(shell("read line; echo \"read=$? line=[$line]\" >&2; exit 5", 60), "command failed (exit 5)");
  EXPECT_EQ(log.added(), Lines{"command exited 5: read=1 line=[]"});
}

TEST(Shell, RunsUnderTheLoginShellWithCommandAsOneArgument) {
  testing::LogLines log;
  // Quotes and separators reach the shell untouched; "-l" makes it a login shell.
  EXPECT_EQ(shell("case $0 in -*) l=login;; *) l=$-;; esac; shopt -q login_shell 2>/dev/null && l=login;"
                  " echo \"$l 'a  b' \\\"c\\\"\" >&2; exit 1",
                  60),
            "command failed (exit 1)");
  EXPECT_EQ(log.added(), Lines{"command exited 1: login 'a  b' \"c\""});
}

TEST(Shell, ChildInheritsNoOtherDescriptors) {
  testing::LogLines log;
  // The shell lists its own open descriptors; the glob's own directory handle is gone by the test.
  EXPECT_EQ(
      shell("for f in /proc/$$/fd/*; do [ -e \"$f\" ] && printf '%s ' \"${f##*/}\" >&2; done; exit 1", 60),
      "command failed (exit 1)");
  EXPECT_EQ(log.added(), Lines{"command exited 1: 0 1 2"});
}

int openDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A process the shell left behind: alive while it exists and is not a zombie waiting for its new parent.
bool isRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

std::string commandName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The action is the shell: its own status decides, the time limit stops only a shell that is still
// running, and whatever it started in the background is the user's to keep.
TEST(Shell, EndsWithTheShellAndStopsOnlyAShellThatOutlivesItsLimit) {
  struct Case {
    std::string command;  // "PIDS" is replaced by a file to which the command appends the pids it leaves
    double limit;
    std::optional<std::string> result;
    Lines log;
    int leftBehind;  // background processes that must outlive the limit
  };
  // The background cases come first: the time-limit cases after them take longer than their limits, so
  // by the end of the table every child left behind has outlived the limit of its own command.
  const Case cases[] = {
      {"sleep 100 & echo $! >> PIDS", 3, std::nullopt, {"command exited 0"}, 1},
      {"(sleep 100 & echo $! >> PIDS); echo done", 3, std::nullopt, {"command exited 0"}, 1},
      {"(exec 2>&-; exec sleep 100) & echo $! >> PIDS; echo gone >&2; exit 4",
       3,
       "command failed (exit 4)",
       {"command exited 4: gone"},
       1},
      // Writes to standard error once the shell is gone (and reaped): the write must not kill it.
      {"(while kill -0 $$ 2>/dev/null; do sleep 0.05; done; echo late >&2; exec sleep 100) & echo $! >> PIDS",
       3,
       std::nullopt,
       {"command exited 0"},
       1},
      {"exit 0", 60, std::nullopt, {"command exited 0"}, 0},
      {"exit 3", 60, "command failed (exit 3)", {"command exited 3"}, 0},
      {"ulimit -c 0; echo crash >&2; kill -SEGV $$",
       60,
       "command was killed by signal SEGV",
       {"command exited 11: crash"},
       0},
      {"exec sleep 30", 1, "command took too long", {"command exited 15"}, 0},
      {"exec 2>&-; sleep 30", 1, "command took too long", {"command exited 15"}, 0},
      // Ignores SIGTERM, and so does the sleep it starts: only the SIGKILL that follows ends them.
      {"trap '' TERM; echo stubborn >&2; sleep 60",
       2,
       "command took too long",
       {"command exited 9: stubborn"},
       0},
  };
  log::Log::write("shell outcomes");  // the log opens its file on first use: not a leak
  log::Log::flush();
  const int descriptorsBefore = openDescriptors();
  testing::TempDir dir;
  struct Left {
    pid_t pid;
    std::chrono::steady_clock::time_point limit;
  };
  // Stopped at the end, also when the test fails half-way.
  struct LeftBehind : std::vector<Left> {
    ~LeftBehind() { stop(); }
    void stop() {
      for (const auto& l : *this) {
        if (commandName(l.pid) == "sleep") ::kill(l.pid, SIGKILL);
      }
      clear();
    }
  } left;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto pids = dir / ("pids" + std::to_string(&c - cases));
    std::string command = c.command;
    if (const auto at = command.find("PIDS"); at != std::string::npos) {
      command.replace(at, 4, "'" + pids.string() + "'");
    }
    testing::LogLines log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(shell(command, c.limit, {}, 2.0), c.result);
    EXPECT_EQ(log.added(), c.log);
    if (c.leftBehind == 0) continue;
    std::ifstream written(pids);
    int count = 0;
    for (pid_t pid = 0; written >> pid; ++count) {
      left.push_back({pid, start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(c.limit))});
      // The forked shell may not have become sleep yet.
      ASSERT_TRUE(testing::waitUntil([&] { return commandName(pid) == "sleep"; })) << commandName(pid);
      EXPECT_TRUE(isRunning(pid)) << "stopped with the shell: " << pid;
    }
    EXPECT_EQ(count, c.leftBehind);
  }
  for (const auto& l : left) {
    EXPECT_GT(std::chrono::steady_clock::now(), l.limit);
    EXPECT_TRUE(isRunning(l.pid)) << "stopped at the time limit: " << l.pid;
  }
  left.stop();
  // The shells are reaped; the children they left have a new parent and are not ours to reap.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "a child process is left";
  // Standard error of the children left behind is let go once the last of them has ended.
  EXPECT_TRUE(testing::waitUntil([&] { return openDescriptors() == descriptorsBefore; }))
      << openDescriptors() << " open, " << descriptorsBefore << " before";
}

TEST(Shell, MissingShellCannotStart) {
  testing::LogLines log;
  EXPECT_EQ(shell("true", 60, "/nonexistent/bin/zsh"), "could not start the command");
  EXPECT_TRUE(log.added().empty());
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(Shell, LoginShellComesFromThePasswordDatabase) {
  const std::string shellPath = loginShell();
  ASSERT_FALSE(shellPath.empty());
  EXPECT_EQ(shellPath[0], '/');
  EXPECT_EQ(::access(shellPath.c_str(), X_OK), 0) << shellPath;
}

}  // namespace
}  // namespace gestly::actions
