// The control options of the command line, argument list by argument list.
#include "control/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gestly::control {
namespace {

using Action = ControlCommand::Action;

// Each argument list must give exactly one of three answers: a command, a usage error with its
// full text, or NotControl for arguments that are left alone.
TEST(CommandLine, ArgumentsToCommands) {
  struct Case {
    std::vector<std::string> args;
    ParsedCommandLine expected;
  };
  // Other options pass as NotControl only while no control option is present: "-platform xcb"
  // passes, but adding --status makes it an error. A command carries its seconds and its on/off
  // value, which stay 0 and false where they do not apply. "15m" gives 15 * 60 = 900, and
  // until-restart gives 0.
  const std::vector<Case> cases = {
      {{}, NotControl{}},
      {{"-platform", "xcb"}, NotControl{}},
      {{"-platform=xcb", "--style", "fusion", "-reverse"}, NotControl{}},
      {{"-platform", "xcb", "--status"}, UsageError{"unexpected argument '-platform'"}},
      {{"-platform"}, UsageError{"unknown option '-platform'"}},
      {{"--pasue", "15m"}, UsageError{"unknown option '--pasue'"}},
      {{"--reverse=1"}, UsageError{"unknown option '--reverse=1'"}},
      {{"open"}, UsageError{"unexpected argument 'open'"}},
      {{"--version"}, ControlCommand{Action::version, 0, false}},
      {{"--quit"}, ControlCommand{Action::quit, 0, false}},
      {{"--pause", "15m"}, ControlCommand{Action::pause, 900, false}},
      {{"--pause=1h"}, ControlCommand{Action::pause, 3600, false}},
      {{"--pause", "30s"}, ControlCommand{Action::pause, 30, false}},
      {{"--pause", "45"}, ControlCommand{Action::pause, 45, false}},
      {{"--pause", "until-restart"}, ControlCommand{Action::pause, 0, false}},
      {{"--resume"}, ControlCommand{Action::resume, 0, false}},
      {{"--toggle-watching"}, ControlCommand{Action::toggleWatching, 0, false}},
      {{"--practice", "on"}, ControlCommand{Action::practice, 0, true}},
      {{"--practice=off"}, ControlCommand{Action::practice, 0, false}},
      {{"--status"}, ControlCommand{Action::status, 0, false}},
      {{"--help"}, ControlCommand{Action::help, 0, false}},
      {{"-h"}, ControlCommand{Action::help, 0, false}},
      {{"--pause"}, UsageError{"--pause needs a value"}},
      {{"--pause="},
       UsageError{"not a duration: '' (use 30s, 15m, 1h, a number of seconds, or until-restart)"}},
      {{"--pause", "0"},
       UsageError{"not a duration: '0' (use 30s, 15m, 1h, a number of seconds, or until-restart)"}},
      {{"--pause", "soon"},
       UsageError{"not a duration: 'soon' (use 30s, 15m, 1h, a number of seconds, or until-restart)"}},
      {{"--pause", "15m", "--resume"}, UsageError{"unexpected argument '--resume'"}},
      {{"--resume", "now"}, UsageError{"unexpected argument 'now'"}},
      {{"--resume=now"}, UsageError{"--resume takes no value"}},
      {{"-v", "--status"}, UsageError{"unknown option '-v'"}},
      {{"--practice", "yes"}, UsageError{"--practice takes on or off, not 'yes'"}},
      {{"--practice"}, UsageError{"--practice needs a value"}},
  };
  for (const Case& c : cases) {
    std::string joined;
    // The arguments are joined only to name the failing case in the message.
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(parseCommandLine(c.args), c.expected) << joined;
  }
}

TEST(CommandLine, Durations) {
  struct Case {
    const char* text;
    // No value means the text is refused. Zero seconds is the answer for until-restart alone, so a
    // written zero such as "0h" is refused rather than read as a pause without end.
    std::optional<std::uint32_t> seconds;
  };
  // The result must fit 32 bits, at most 4294967295, and this is checked after the unit is
  // applied: 1193046h is 4294965600 seconds and fits, while 1193047h is 4294969200 and does not.
  // The twenty nines overflow even 64 bits, so reading the digits must notice overflow too. Signs,
  // spaces, fractions and capital units are refused.
  const std::vector<Case> cases = {
      {"1s", 1},
      {"90", 90},
      {"2m", 120},
      {"24h", 86400},
      {"until-restart", 0},
      {"4294967295", 4294967295U},
      {"4294967296", std::nullopt},
      {"1193047h", std::nullopt},
      {"1193046h", 1193046U * 3600U},
      {"", std::nullopt},
      {"m", std::nullopt},
      {"-5m", std::nullopt},
      {"+5m", std::nullopt},
      {"1.5h", std::nullopt},
      {"15 m", std::nullopt},
      {"15M", std::nullopt},
      {"0h", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseDuration(c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace gestly::control
