// The one current Settings value of the running program and the file that keeps it.
//
// Created once by Program and kept for the life of the process. Construction loads
// $XDG_CONFIG_HOME/Gestly/settings.json: a missing file means a first run (defaults written at once), a file
// that is not a JSON object is moved aside to settings.broken.json. Every assignment is announced to the
// observers before it is stored; one that changes the value is saved at once and reported through onChange.
// Main thread only; no locks. Observers and onChange run on the assigning thread, within the assignment.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string_view>

#include "settings/settings.h"

namespace gestly::settings {

// "Does an application open this URL?" Answered by the platform (the desktop's URL handlers on Linux).
class DictationQuery {
 public:
  virtual ~DictationQuery() = default;
  virtual bool canOpen(std::string_view url) = 0;
};

// A fixed answer, for tests and for running without a desktop. Counts the questions it was asked.
class FixedDictationQuery : public DictationQuery {
 public:
  explicit FixedDictationQuery(bool answer) : answer_(answer) {}
  bool canOpen(std::string_view url) override {
    ++asked;
    lastURL = url;
    return answer_;
  }
  int asked = 0;
  std::string lastURL;

 private:
  bool answer_;
};

class SettingsStore {
 public:
  // Loads url(). Never fails: every problem ends in a usable value. `query` is used during construction only.
  explicit SettingsStore(DictationQuery& query);
  // Loads and saves `file` instead of url(); for tests and tools.
  SettingsStore(DictationQuery& query, std::filesystem::path file);
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  [[nodiscard]] const Settings& settings() const { return settings_; }
  // Announces, stores, and when the value differs from the old one saves and then calls onChange (also
  // when the save failed: the new value is kept in memory either way).
  void setSettings(Settings value);

  // Called after each change that was saved or failed to save. Unset after construction.
  std::function<void()> onChange;

  // Observers are called before every assignment is stored, even when the value does not change.
  int addObserver(std::function<void()> willChange);
  void removeObserver(int token);

  // True when no settings file could be read at start-up, so defaults were made and written.
  [[nodiscard]] bool firstRun() const { return firstRun_; }
  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

  // $XDG_CONFIG_HOME/Gestly/settings.json, decided on first use and fixed for the process.
  static const std::filesystem::path& url();

 private:
  void load(DictationQuery& query);
  void save();

  std::filesystem::path file_;
  Settings settings_;
  bool firstRun_ = false;
  std::map<int, std::function<void()>> observers_;
  int nextToken_ = 1;
};

// The settings file for the current environment: $XDG_CONFIG_HOME/Gestly/settings.json, or
// ~/.config/Gestly/settings.json when XDG_CONFIG_HOME is unset, empty or relative. Read afresh on each call.
std::filesystem::path settingsPathFromEnvironment();

}  // namespace gestly::settings
