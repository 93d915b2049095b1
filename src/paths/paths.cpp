/*
 * Answers each question about a location by trying sources in a fixed order and returning the
 * first usable one. absoluteVariable filters the XDG variables and HOME, homeDirectory supplies
 * the base for the config, state and data fallbacks, and dataFolders in turn feeds the search for
 * the help page. Nothing is cached or created here: a second call reads the environment again and
 * may answer differently.
 */
#include "paths/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#ifndef GESTLY_INSTALLED_MODELS_DIR
#define GESTLY_INSTALLED_MODELS_DIR ""
#endif
#ifndef GESTLY_BUILD_MODELS_DIR
#define GESTLY_BUILD_MODELS_DIR ""
#endif
#ifndef GESTLY_HELP_RELATIVE
#define GESTLY_HELP_RELATIVE "share/gestly/help"
#endif
#ifndef GESTLY_HELP_INSTALLED
#define GESTLY_HELP_INSTALLED ""
#endif
#ifndef GESTLY_HELP_SOURCE
#define GESTLY_HELP_SOURCE ""
#endif

namespace gestly::paths {
namespace {

// An empty value fails the first-character test just as a relative one does, so unset, empty and
// relative all lead to the caller's fallback.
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
  // sysconf gives -1 when the system states no limit, hence the fixed size. The strings in entry
  // point into this buffer, so the path has to be copied out before it goes.
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is not an error: the call returns 0 and leaves found null, so both are
  // tested.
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

std::vector<std::filesystem::path> dataFolders() {
  std::vector<std::filesystem::path> folders;
  if (auto data = absoluteVariable("XDG_DATA_HOME")) {
    folders.push_back(*data);
  } else if (auto home = homeDirectory()) {
    folders.push_back(*home / ".local" / "share");
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");  // NOLINT(concurrency-mt-unsafe): never set by us
  std::string_view list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share";
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    // "/a::b:/c" splits into "/a", "", "b" and "/c", of which only "/a" and "/c" are kept.
    const std::string_view entry = list.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') folders.emplace_back(entry);
    // The last entry needs its own case: npos + 1 wraps to 0, which would hand back the same list
    // and loop forever.
    list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
  }
  return folders;
}

std::filesystem::path runtimeFolder() {
  if (auto runtime = absoluteVariable("XDG_RUNTIME_DIR")) return *runtime / "gestly";
  return std::filesystem::path("/tmp") / ("gestly-" + std::to_string(::getuid()));
}

std::filesystem::path modelsFolder() {
  const char* env = std::getenv("GESTLY_MODELS_DIR");  // NOLINT(concurrency-mt-unsafe): never set by us
  // Taken as it stands, without a look at the disk; a relative value is accepted here, unlike in
  // the XDG variables.
  if (env != nullptr && env[0] != '\0') return env;
  std::filesystem::path installed = GESTLY_INSTALLED_MODELS_DIR;
  std::error_code ec;
  // One model file stands for the whole set. With ec, a folder that cannot be examined counts as
  // not holding it instead of throwing.
  if (std::filesystem::exists(installed / "hand_landmark_full.tflite", ec)) return installed;
  return GESTLY_BUILD_MODELS_DIR;
}

std::filesystem::path helpPage() {
  // Beside the program first, so an installed copy finds its own page before another installation's.
  const std::filesystem::path page = "index.html";
  std::vector<std::filesystem::path> candidates;
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(program.parent_path() / ".." / GESTLY_HELP_RELATIVE / page);
  for (const auto& folder : dataFolders()) candidates.push_back(folder / "gestly" / "help" / page);
  candidates.push_back(std::filesystem::path(GESTLY_HELP_INSTALLED) / page);
  if (!std::string_view(GESTLY_HELP_SOURCE).empty()) {
    candidates.push_back(std::filesystem::path(GESTLY_HELP_SOURCE) / page);
  }
  for (const auto& candidate : candidates) {
    // A relative candidate would depend on the working directory, so it is passed over.
    // Normalising turns /usr/bin/../share into /usr/share.
    if (candidate.is_absolute() && std::filesystem::is_regular_file(candidate, ec)) {
      return candidate.lexically_normal();
    }
  }
  return std::filesystem::path(GESTLY_HELP_INSTALLED) / page;
}

}  // namespace gestly::paths
