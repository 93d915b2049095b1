#include "paths/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace gestly::paths {
namespace {

std::optional<std::filesystem::path> absoluteVariable(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): the program never sets these
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> homeDirectory() {
  if (auto home = absoluteVariable("HOME")) return home;
  // getpwuid_r: other threads (the log's) may already be running.
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> configHome() {
  if (auto config = absoluteVariable("XDG_CONFIG_HOME")) return config;
  if (auto home = homeDirectory()) return *home / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> stateHome() {
  if (auto state = absoluteVariable("XDG_STATE_HOME")) return state;
  if (auto home = homeDirectory()) return *home / ".local" / "state";
  return std::nullopt;
}

}  // namespace gestly::paths
