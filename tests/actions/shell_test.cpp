#include "actions/shell.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "log_capture.h"
#include "support.h"

namespace gestly::actions {
namespace {

const auto* const kHome = ::testing::AddGlobalTestEnvironment(new testing::PrivateHomeEnvironment);

using Lines = std::vector<std::string>;

TEST(Shell, ExitStatusDecidesTheResultAndTheLogLine) {
  struct Case {
    std::string command;
    std::optional<std::string> result;
    Lines log;
  };
  const Case cases[] = {
      {"echo to-stdout-only; echo ignored >&2; exit 0", std::nullopt, {}},
      {"echo bad >&2; exit 3", "command failed (exit 3)", {"command exited 3: bad"}},
      {"printf '  \\n oops \\n\\n' >&2; exit 1", "command failed (exit 1)", {"command exited 1: oops"}},
      {"exit 2", "command failed (exit 2)", {"command exited 2: "}},
      {"printf 'x\\377y' >&2; exit 4", "command failed (exit 4)", {"command exited 4: x\uFFFDy"}},
  };
  for (const auto& c : cases) {
    testing::LogLines log;
    EXPECT_EQ(shell(c.command, 60), c.result) << c.command;
    EXPECT_EQ(log.added(), c.log) << c.command;
  }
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

TEST(Shell, TimeLimitSendsTerminateOnceAndReportsTooLong) {
  testing::LogLines log;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(shell("sleep 30", 0.5), "command took too long");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(log.added(), Lines{"command exited 15: "});
}

TEST(Shell, WaitsForABackgroundChildThatHoldsStandardError) {
  testing::LogLines log;
  // The shell exits at once; its background child writes later through the inherited pipe.
  EXPECT_EQ(shell("(sleep 0.3; echo late >&2) & exit 6", 60), "command failed (exit 6)");
  EXPECT_EQ(log.added(), Lines{"command exited 6: late"});
}

TEST(Shell, TimeLimitAlsoStopsABackgroundChildHoldingStandardError) {
  // Without reaching the background job the read would last until it ends on its own (30 s). The limit
  // leaves the login shell time to start and exit by itself even on a loaded machine.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(shell("sleep 30 & exit 0", 8), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(Shell, TimeLimitHoldsForAShellThatClosedStandardError) {
  testing::LogLines log;
  EXPECT_EQ(shell("exec 2>&-; sleep 30", 0.5), "command took too long");
  EXPECT_EQ(log.added(), Lines{"command exited 15: "});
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
