/*
 * Turns the program's arguments into one of three answers: a control command, NotControl when
 * there is nothing but Qt options or no arguments, or a usage error with its text.
 * parseCommandLine looks arguments up in a table of control options and steps over Qt's own, then
 * reads the control option's value, using parseDuration for a pause. A control option must come
 * first and cannot be combined with Qt options. Nothing is printed or carried out here, and the
 * functions share only constant tables.
 */
#include "control/command_line.h"

#include <array>
#include <charconv>
#include <limits>
#include <utility>

namespace gestly::control {
namespace {

using Action = ControlCommand::Action;

struct Option {
  std::string_view name;
  Action action;
  // Decides both ways: with it a missing value is an error, without it a given one is.
  bool takesValue;
};

// The size must equal the number of rows: a spare row would have an empty name, which an empty
// argument would match.
constexpr std::array<Option, 10> kOptions{{
    {"--pause", Action::pause, true},
    {"--resume", Action::resume, false},
    {"--toggle-watching", Action::toggleWatching, false},
    {"--practice", Action::practice, true},
    {"--status", Action::status, false},
    {"--quit", Action::quit, false},
    {"--help", Action::help, false},
    {"--version", Action::version, false},
    {"-h", Action::help, false},
    {"-V", Action::version, false},
}};

// QApplication's own options, which it takes out of the arguments itself (with one or two dashes, the
// value after a space or an "="): those with a value, then those without.
constexpr std::array<std::string_view, 15> kQtValueOptions{
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
    "style",       "stylesheet",         "qmljsdebugger", "name",    "title"};
constexpr std::array<std::string_view, 5> kQtFlagOptions{"reverse", "widgetcount", "nograb", "dograb",
                                                         "sync"};

// How many arguments from `at` one Qt option takes (1 or 2), or 0 when args[at] is not one.
std::size_t qtOptionLength(const std::vector<std::string>& args, std::size_t at) {
  std::string_view arg = args[at];
  if (!arg.starts_with('-')) return 0;
  arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
  const auto eq = arg.find('=');
  // Without an "=", eq is npos and substr takes the whole rest as the name.
  const std::string_view name = arg.substr(0, eq);
  for (std::string_view option : kQtValueOptions) {
    if (option != name) continue;
    if (eq != std::string_view::npos) return 1;
    // A value option at the very end counts as no Qt option, so the caller reports it as unknown.
    return at + 1 < args.size() ? 2 : 0;
  }
  for (std::string_view option : kQtFlagOptions) {
    if (option == name && eq == std::string_view::npos) return 1;
  }
  return 0;
}

// The option an argument names, with the value written after "=" when there is one.
std::optional<std::pair<const Option*, std::optional<std::string_view>>> findOption(std::string_view arg) {
  std::optional<std::string_view> value;
  std::string_view name = arg;
  // Only long options are split at "=": "-h=x" stays whole and matches nothing.
  if (const auto eq = arg.find('='); eq != std::string_view::npos && arg.starts_with("--")) {
    name = arg.substr(0, eq);
    value = arg.substr(eq + 1);
  }
  for (const Option& option : kOptions) {
    if (option.name == name) return std::pair{&option, value};
  }
  return std::nullopt;
}

}  // namespace

// Gives seconds: "15m" is 15 * 60 = 900, and a bare number counts as seconds. Zero is kept for
// "until-restart", which is why a written "0" is refused below.
std::optional<std::uint32_t> parseDuration(std::string_view text) {
  if (text == "until-restart") return 0;
  if (text.empty()) return std::nullopt;
  std::uint64_t unit = 1;
  switch (text.back()) {
    case 's':
      text.remove_suffix(1);
      break;
    case 'm':
      unit = 60;
      text.remove_suffix(1);
      break;
    case 'h':
      unit = 3600;
      text.remove_suffix(1);
      break;
    default:
      break;
  }
  std::uint64_t count = 0;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, count);
  // The number must fill all that is left after one unit letter: "1h30m" loses its "m", parsing
  // stops at the "h" of "1h30", and it is refused.
  if (text.empty() || error != std::errc{} || rest != end || count == 0) return std::nullopt;
  // Dividing the limit avoids overflow in the product: "1193046h" gives 4294965600 and fits,
  // "1193047h" is refused.
  if (count > std::numeric_limits<std::uint32_t>::max() / unit) return std::nullopt;
  return static_cast<std::uint32_t>(count * unit);
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
  std::size_t at = 0;
  // Stops at the first control option. A Qt option's value is skipped with it, so in "-title
  // --quit" the second word is a title and not a command.
  while (at < args.size() && !findOption(args[at])) {
    const std::size_t qt = qtOptionLength(args, at);
    if (qt == 0) {
      return UsageError{(args[at].starts_with('-') ? "unknown option '" : "unexpected argument '") +
                        args[at] + "'"};
    }
    at += qt;
  }
  if (at == args.size()) return NotControl{};
  if (at != 0) return UsageError{"unexpected argument '" + args[0] + "'"};

  // Safe to dereference: with at still 0 and args not empty, the loop can only have ended because
  // args[0] was found. The inline value is a view into args[0].
  const auto [option, inlineValue] = *findOption(args[0]);
  std::size_t used = 1;
  std::optional<std::string_view> value = inlineValue;
  if (option->takesValue && !value) {
    if (args.size() < 2) return UsageError{std::string(option->name) + " needs a value"};
    value = args[1];
    used = 2;
  }
  // "--quit=" is refused too, since an empty value still counts as given.
  if (!option->takesValue && value) {
    return UsageError{std::string(option->name) + " takes no value"};
  }
  if (args.size() > used) return UsageError{"unexpected argument '" + args[used] + "'"};

  ControlCommand command;
  command.action = option->action;
  if (option->action == Action::pause) {
    const auto seconds = parseDuration(*value);
    if (!seconds) {
      return UsageError{"not a duration: '" + std::string(*value) +
                        "' (use 30s, 15m, 1h, a number of seconds, or until-restart)"};
    }
    command.seconds = *seconds;
  } else if (option->action == Action::practice) {
    if (*value != "on" && *value != "off") {
      return UsageError{"--practice takes on or off, not '" + std::string(*value) + "'"};
    }
    command.on = *value == "on";
  }
  return command;
}

std::string_view usageLine() {
  return "usage: gestly [--pause 30s|15m|1h|SECONDS|until-restart | --resume | --toggle-watching |"
         " --practice on|off | --status | --quit | --help | --version]";
}

// Written by hand, apart from the option table and the usage line, so a changed option has to be
// changed in all three.
std::string_view helpText() {
  return "usage: gestly [OPTION]\n"
         "Without an option, starts Gestly (or opens the settings of the one already running).\n"
         "With one, controls the Gestly already running:\n"
         "  --pause DURATION     stop watching for a while: 30s, 15m, 1h, a number of seconds,\n"
         "                       or until-restart; watching comes back by itself afterwards\n"
         "  --resume             end a pause now\n"
         "  --toggle-watching    switch \"Watch for Gestures\" on or off\n"
         "  --practice on|off    switch practice mode on or off\n"
         "  --status             print the state as one line of JSON\n"
         "  --quit               quit the running Gestly\n"
         "  --help               print this help\n"
         "  --version            print the version\n"
         "Qt's own options (-platform NAME, -style NAME, ...) are passed on to Qt.\n"
         "Exit status: 0 done, 1 no running Gestly (or it refused), 2 bad arguments.\n";
}

}  // namespace gestly::control
