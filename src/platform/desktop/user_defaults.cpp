/*
 * Finds the settings file, reads it whole and scans its text for one boolean key.
 * readVerboseDefault gets the path from defaultsFile and passes the content to parseVerbose, which
 * works on text alone and touches no file. Without a config folder, or when the file cannot be
 * opened, the answer is false.
 */
#include "platform/desktop/user_defaults.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "paths/paths.h"

namespace gestly::platform {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::filesystem::path defaultsFile() {
  if (const auto config = paths::configHome()) return *config / "Gestly" / "Gestly.conf";
  return {};
}

bool parseVerbose(std::string_view iniText) {
  bool inGeneral = true;  // keys before any group header belong to [General]
  // A later match overwrites an earlier one: "verbose=1" followed by "verbose=false" gives false.
  std::optional<std::string> value;
  while (!iniText.empty()) {
    const auto end = iniText.find('\n');
    auto line = trim(iniText.substr(0, end));
    // The last line may lack a newline. Then the rest becomes empty and ends the loop; npos + 1
    // would wrap to 0 and scan the same text again.
    iniText = end == std::string_view::npos ? std::string_view{} : iniText.substr(end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      inGeneral = lower(line) == "[general]";
      continue;
    }
    const auto equals = line.find('=');
    if (!inGeneral || equals == std::string_view::npos) continue;
    if (trim(line.substr(0, equals)) != "verbose") continue;
    auto text = trim(line.substr(equals + 1));
    // The size check keeps a lone quote from counting as both ends, where size - 2 would wrap.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    value = lower(text);
  }
  return value && !value->empty() && *value != "0" && *value != "false";
}

bool readVerboseDefault() {
  const auto file = defaultsFile();
  if (file.empty()) return false;
  std::ifstream in(file);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  return parseVerbose(text.str());
}

}  // namespace gestly::platform
