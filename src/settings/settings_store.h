// The one current Settings value of the running program and the file that keeps it.
//
// Created once by Program and kept for the life of the process. Construction loads
// $XDG_CONFIG_HOME/Gestly/settings.json: a missing file means a first run (defaults written at once), a file
// that is not a JSON object is moved aside to settings.broken.json. Every assignment is stored and then told
// to the observers; one that changes the value also emits onChange at once, and the file is written later
// on the save queue
// ("gestly.settings"), at most kSaveDelay seconds after the first change not yet written, so a burst of
// keystrokes or slider steps costs one write. flush() writes what is pending at once: call it at quit.
//
// Threads: the store lives on the main thread (every member function, observers and onChange slots run
// there). Only the file write runs on the save queue; its outcome comes back to the main queue. Both queues
// are lent and must outlive the store. The destructor flushes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/observers.h"
#include "dispatch/outlet.h"
#include "dispatch/queue.h"
#include "dispatch/signal.h"
#include "settings/settings.h"

namespace gestly::settings {

// "Does an application open this URL?" Answered by the platform (the desktop's URL handlers on Linux).
class UrlHandlerQuery {
 public:
  virtual ~UrlHandlerQuery() = default;
  virtual bool canOpen(std::string_view url) = 0;
};

// What went wrong with the settings file, for the settings window to show. Empty when all is well.
struct FileStatus {
  // The file found at start-up was not a JSON object; the program started from defaults.
  bool brokenAtStart = false;
  // Where that file was moved (settings.broken.json); absent when it could not be moved.
  std::optional<std::filesystem::path> movedTo;
  // The file was changed on disk and could not be read: the running values were kept, and the file is
  // left as it is until the next change made in the program overwrites it. Cleared by the next good read
  // of the file or the next successful save.
  std::optional<std::string> unreadableEdit;
  // Why the last save failed ("could not save settings: " and this is logged). Cleared by the next
  // successful save.
  std::optional<std::string> saveFailure;

  friend bool operator==(const FileStatus&, const FileStatus&) = default;
};

class SettingsStore {
 public:
  using ObserverToken = dispatch::ObserverList<>::Token;

  // Seconds between the first change not yet written and the write that takes it (with every later change
  // made in between): a quit without flush, or a crash, loses at most this much of the user's editing.
  static constexpr double kSaveDelay = 0.5;
  // The largest settings.json read, far above any real one: a larger file is unreadable, as is one that
  // is not a regular file.
  static constexpr std::size_t kMaxFileBytes = std::size_t{4} << 20U;

  // Loads defaultFile(). Never fails: every problem ends in a usable value. `query` is used during
  // construction only. Writes run on `saveQueue` (the program's "gestly.settings" serial queue); their
  // outcome is reported on `mainQueue`.
  SettingsStore(UrlHandlerQuery& query, dispatch::Queue& mainQueue, dispatch::Queue& saveQueue);
  // The same for `file` instead of defaultFile(); for tests and tools. `saveDelay` replaces kSaveDelay.
  SettingsStore(UrlHandlerQuery& query, std::filesystem::path file, dispatch::Queue& mainQueue,
                dispatch::Queue& saveQueue, double saveDelay = kSaveDelay);
  // Without queues: every change is written at once on the calling thread, before onChange. For tools and
  // tests that run no event loop.
  explicit SettingsStore(UrlHandlerQuery& query);
  SettingsStore(UrlHandlerQuery& query, std::filesystem::path file);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  [[nodiscard]] const Settings& settings() const { return settings_; }
  // Stores `value` and tells the observers (also when it is equal to the old one); when it differs, asks for
  // a save and calls onChange. A failed save keeps the value in memory; it is logged and shown in
  // fileStatus().
  void setSettings(Settings value);

  // Changes to the own gestures, each one assignment of the whole value as above. They refuse (and return
  // false, or absent) an unknown id and a gesture that would not read back from the file: an empty name,
  // more than kMaxOwnTemplates templates, a take of kMaxOwnTakes or more, a feature that is not finite, or
  // a list already holding kMaxOwnGestures.
  // Appends `gesture` under a new id, which it returns; the id `gesture` holds is ignored.
  std::optional<std::string> addOwnGesture(OwnGestureSetting gesture);
  bool renameOwnGesture(std::string_view id, std::string name, std::string symbol);
  bool replaceOwnTemplates(std::string_view id, std::vector<OwnTemplate> templates);
  bool setOwnGestureAction(std::string_view id, GestureAction action);
  bool setOwnGestureEnabled(std::string_view id, bool enabled);
  bool removeOwnGesture(std::string_view id);

  // Emitted after each change of the value (made here or read back from the file).
  dispatch::Signal<> onChange;

  // Observers are told after every assignment of the value, after a change read back from the file, and
  // after fileStatus() or ownGestureNotices() changes.
  ObserverToken addObserver(std::function<void()> changed);
  void removeObserver(ObserverToken token);
  [[nodiscard]] dispatch::Subscription subscribe(std::function<void()> changed);

  // Writes the pending change, if any, now on the calling thread (waiting for a write under way on the
  // save queue). The program calls it at quit.
  void flush();

  // Reads the file again after it changed on disk (SettingsFileWatch calls this). Content the store wrote
  // or read itself is ignored. A readable edit becomes the value (observers told, onChange called, logged);
  // an unreadable one keeps the running value, is logged and shown in fileStatus().
  void reloadFromDisk();
  // An edit on disk that cannot be taken in: logged and shown, the file left as it is. `writes`: the
  // writes begun before the file was read; absent when nothing could be read from it.
  void reportUnreadableEdit(std::string reason, std::optional<std::uint64_t> writes = std::nullopt);

  [[nodiscard]] const FileStatus& fileStatus() const { return status_; }
  // The own gestures left out when the file was last read, because their entries were damaged (each also
  // logged). The rest of the file was read as usual and the file was not moved; the next save writes it
  // without them. Replaced by each read of the file; observers are told when it changes.
  [[nodiscard]] const std::vector<OwnGestureNotice>& ownGestureNotices() const { return notices_; }

  // True when no settings file could be read at start-up, so defaults were made and written.
  [[nodiscard]] bool firstRun() const { return firstRun_; }
  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

  // $XDG_CONFIG_HOME/Gestly/settings.json, decided on first use and fixed for the process.
  static const std::filesystem::path& defaultFile();

 private:
  struct Saver;
  struct SaveOutcome;

  void load(UrlHandlerQuery& query);
  void requestSave();
  void take(const SaveOutcome& outcome);
  void setStatus(FileStatus status);
  void takeNotices(std::vector<OwnGestureNotice> notices);
  bool changeOwnGesture(std::string_view id, const std::function<void(OwnGestureSetting&)>& change);

  std::filesystem::path file_;
  dispatch::Queue* saveQueue_ = nullptr;  // absent: saves run at once on the calling thread
  double saveDelay_ = kSaveDelay;
  std::shared_ptr<Saver> saver_;  // shared with the save tasks
  // Where save outcomes leave for the main queue; absent without queues.
  std::optional<dispatch::Outlet> outlet_;
  Settings settings_;
  FileStatus status_;
  std::vector<OwnGestureNotice> notices_;
  bool firstRun_ = false;
  std::uint64_t generation_ = 0;       // counts changes of settings_
  std::uint64_t diskGeneration_ = 0;   // the generation the file is known to hold
  std::uint64_t lastWrite_ = 0;        // the newest write whose outcome was taken
  std::uint64_t unreadableAfter_ = 0;  // the writes begun before the file was last found unreadable
  dispatch::ObserverList<> observers_;
};

// The settings file for the current environment: $XDG_CONFIG_HOME/Gestly/settings.json, or
// ~/.config/Gestly/settings.json when XDG_CONFIG_HOME is unset, empty or relative. Read afresh on each call.
std::filesystem::path settingsPathFromEnvironment();

}  // namespace gestly::settings
