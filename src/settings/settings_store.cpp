#include "settings/settings_store.h"

#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "log/log.h"
#include "paths/paths.h"
#include "settings/atomic_file.h"
#include "settings/settings_json.h"

namespace gestly::settings {

std::filesystem::path settingsPathFromEnvironment() {
  // With no home at all the path is absolute but unwritable for a normal user: saves then fail and say so.
  return paths::configHome().value_or(std::filesystem::path("/.config")) / "Gestly" / "settings.json";
}

const std::filesystem::path& SettingsStore::url() {
  static const std::filesystem::path path = settingsPathFromEnvironment();
  return path;
}

SettingsStore::SettingsStore(DictationQuery& query) : SettingsStore(query, url()) {}

SettingsStore::SettingsStore(DictationQuery& query, std::filesystem::path file) : file_(std::move(file)) {
  load(query);
}

void SettingsStore::load(DictationQuery& query) {
  std::optional<std::string> bytes = readWholeFile(file_);
  if (!bytes) {
    Settings fresh;
    if (!query.canOpen(dictationURL)) fresh.gestures["openPalm"] = GestureSetting{false, GestureAction{}};
    settings_ = std::move(fresh);
    firstRun_ = true;
    save();
    return;
  }
  if (std::optional<Settings> read = readSettings(*bytes)) {
    // Nothing is written: a file with missing or unknown keys stays as it is until the next change.
    settings_ = std::move(*read);
    return;
  }
  const std::filesystem::path broken = file_.parent_path() / "settings.broken.json";
  std::error_code ignored;
  std::filesystem::remove(broken, ignored);
  std::filesystem::rename(file_, broken, ignored);
  log::Log::write("settings.json could not be read; moved to settings.broken.json and started from defaults");
  settings_ = Settings();
}

void SettingsStore::setSettings(Settings value) {
  // Observers may add or remove observers while being told; each is looked up again before its call.
  std::vector<int> tokens;
  tokens.reserve(observers_.size());
  for (const auto& entry : observers_) tokens.push_back(entry.first);
  for (int token : tokens) {
    auto it = observers_.find(token);
    if (it == observers_.end() || !it->second) continue;
    // A copy, so an observer that removes itself does not destroy the function it is running in.
    const std::function<void()> observer = it->second;
    observer();
  }
  const Settings old = std::exchange(settings_, std::move(value));
  if (settings_ == old) return;
  save();
  if (onChange) onChange();
}

int SettingsStore::addObserver(std::function<void()> willChange) {
  const int token = nextToken_++;
  observers_.emplace(token, std::move(willChange));
  return token;
}

void SettingsStore::removeObserver(int token) {
  observers_.erase(token);
}

void SettingsStore::save() {
  std::error_code error;
  std::filesystem::create_directories(file_.parent_path(), error);
  if (error) {
    log::Log::write("could not save settings: cannot create folder " + file_.parent_path().string() + ": " +
                    error.message());
    return;
  }
  if (auto failure = writeFileAtomically(file_, writeSettings(settings_))) {
    log::Log::write("could not save settings: " + *failure);
  }
}

}  // namespace gestly::settings
