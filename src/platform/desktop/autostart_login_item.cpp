#include "platform/desktop/autostart_login_item.h"

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

#include "paths/paths.h"
#include "settings/atomic_file.h"

namespace gestly::platform {

namespace {

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// One argument of an Exec key: quoted when it holds a reserved character, with the quoting rules of
// the desktop entry format, then escaped once more as a string value. '%' would start a field code.
std::optional<std::string> execArgument(const std::string& argument) {
  static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  bool needsQuotes = argument.empty();
  for (const char c : argument) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    if (reserved.find(c) != std::string_view::npos) needsQuotes = true;
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  if (needsQuotes) quoted = '"' + quoted + '"';
  std::string value;
  for (const char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

}  // namespace

AutostartLoginItem::AutostartLoginItem(std::filesystem::path file, std::filesystem::path executable)
    : file_(std::move(file)), executable_(std::move(executable)) {}

std::filesystem::path AutostartLoginItem::defaultFile() {
  // No home: no file to write, so opening at login reads as off and cannot be switched on.
  if (const auto config = paths::configHome()) return *config / "autostart" / "gestly.desktop";
  return {};
}

bool AutostartLoginItem::isEnabled() const {
  std::ifstream in(file_);
  if (!in) return false;
  bool inMainGroup = false;
  bool enabled = true;
  std::string line;
  while (std::getline(in, line)) {
    const std::string text = trim(line);
    if (text.empty() || text[0] == '#') continue;
    if (text[0] == '[') {
      inMainGroup = text == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const auto equals = text.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = trim(std::string_view(text).substr(0, equals));
    const std::string value = trim(std::string_view(text).substr(equals + 1));
    if (key == "Hidden" && value == "true") enabled = false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") enabled = false;
  }
  return enabled;
}

std::optional<std::string> autostartEntry(const std::filesystem::path& executable, bool enabled) {
  const auto exec = execArgument(executable.string());
  if (!exec) return std::nullopt;
  // TryExec: once the program is gone (the package removed), desktops skip the entry instead of failing
  // to start it at every login. A string value: only the backslash is escaped (control characters were
  // refused above).
  std::string tryExec;
  for (const char c : executable.string()) {
    if (c == '\\') tryExec += '\\';
    tryExec += c;
  }
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Gestly\n"
      "Comment=Hand-gesture shortcuts from the webcam\n"
      "TryExec=" +
      tryExec +
      "\n"
      "Exec=" +
      *exec +
      "\n"
      "Terminal=false\n"
      "Categories=Utility;\n";
  entry += enabled ? "Hidden=false\nX-GNOME-Autostart-enabled=true\n"
                   : "Hidden=true\nX-GNOME-Autostart-enabled=false\n";
  return entry;
}

bool AutostartLoginItem::setEnabled(bool enabled) {
  const auto entry = autostartEntry(executable_, enabled);
  if (!entry) return false;
  std::error_code error;
  std::filesystem::create_directories(file_.parent_path(), error);
  if (error) return false;
  // Replaced whole, so a reader never sees half an entry; readable by all, as desktop entries are.
  using std::filesystem::perms;
  return !settings::writeFileAtomically(
      file_, *entry, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
}

}  // namespace gestly::platform
