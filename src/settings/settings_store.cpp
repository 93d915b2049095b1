#include "settings/settings_store.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <utility>

#include "log/log.h"
#include "paths/paths.h"
#include "settings/atomic_file.h"
#include "settings/settings_json.h"

namespace gestly::settings {
namespace {

// Creates the folder and replaces the file; on failure logs the line and returns what follows its prefix.
std::optional<std::string> writeToDisk(const std::filesystem::path& file, const std::string& bytes) {
  std::optional<std::string> failure;
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) {
    failure = "cannot create folder " + file.parent_path().string() + ": " + error.message();
  } else {
    failure = writeFileAtomically(file, bytes);
  }
  if (failure) log::Log::write("could not save settings" + (failure->empty() ? "" : ": " + *failure));
  return failure;
}

}  // namespace

// What one write did, handed back to the main thread.
struct SettingsStore::SaveOutcome {
  std::uint64_t write = 0;       // writes are numbered in the order they reach the disk
  std::uint64_t generation = 0;  // the store's generation of the value written
  std::optional<std::string> failure;
};

// The part of the store that the save queue touches. Shared with the queued tasks, so a task that runs
// after the store is gone finds valid (and empty) state.
struct SettingsStore::Saver {
  explicit Saver(std::filesystem::path path) : file(std::move(path)) {}

  // Writes the pending value, if any. `fromTask` is true for the scheduled task, which a later change no
  // longer needs to schedule again once it has taken the value.
  std::optional<SaveOutcome> writePending(bool fromTask) {
    // One write at a time, and in the order the values were taken: a flush on the main thread waits for a
    // write under way on the queue, so the newer value always lands last.
    std::lock_guard write(writing);
    SaveOutcome outcome;
    std::string bytes;
    std::optional<std::string> before;
    {
      std::lock_guard lock(mutex);
      if (fromTask) scheduled = false;
      if (!pending) return std::nullopt;
      outcome.generation = pending->second;
      bytes = writeSettings(pending->first);
      pending.reset();
      outcome.write = ++writes;
      // Known before the rename, so the file watch never takes our own write for a hand edit.
      before = std::exchange(onDisk, bytes);
    }
    outcome.failure = writeToDisk(file, bytes);
    if (outcome.failure) {
      std::lock_guard lock(mutex);
      if (onDisk == bytes) onDisk = before;
    }
    return outcome;
  }

  const std::filesystem::path file;
  std::mutex writing;
  std::mutex mutex;                                           // guards every field below
  std::optional<std::pair<Settings, std::uint64_t>> pending;  // the value to write, with its generation
  bool scheduled = false;                                     // a task on the save queue will take it
  std::optional<std::string> onDisk;  // the bytes the store last wrote or read: the file as it knows it
  std::uint64_t writes = 0;
};

std::filesystem::path settingsPathFromEnvironment() {
  // With no home at all the path is absolute but unwritable for a normal user: saves then fail and say so.
  return paths::configHome().value_or(std::filesystem::path("/.config")) / "Gestly" / "settings.json";
}

const std::filesystem::path& SettingsStore::defaultFile() {
  static const std::filesystem::path path = settingsPathFromEnvironment();
  return path;
}

SettingsStore::SettingsStore(UrlHandlerQuery& query, dispatch::Queue& mainQueue, dispatch::Queue& saveQueue)
    : SettingsStore(query, defaultFile(), mainQueue, saveQueue) {}

SettingsStore::SettingsStore(UrlHandlerQuery& query, std::filesystem::path file, dispatch::Queue& mainQueue,
                             dispatch::Queue& saveQueue, double saveDelay)
    : file_(std::move(file)),
      saveQueue_(&saveQueue),
      saveDelay_(saveDelay),
      saver_(std::make_shared<Saver>(file_)) {
  outlet_.emplace(mainQueue);
  load(query);
}

SettingsStore::SettingsStore(UrlHandlerQuery& query) : SettingsStore(query, defaultFile()) {}

SettingsStore::SettingsStore(UrlHandlerQuery& query, std::filesystem::path file)
    : file_(std::move(file)), saver_(std::make_shared<Saver>(file_)) {
  load(query);
}

SettingsStore::~SettingsStore() {
  flush();
}

namespace {

// The defaults, with Open Palm's dictation URL only where some program opens it: a gesture switched on to
// an action that can only fail is one nobody chose.
Settings freshSettings(UrlHandlerQuery& query) {
  Settings fresh;
  if (!query.canOpen(dictationURL)) fresh.gestures["openPalm"] = GestureSetting{false, GestureAction{}};
  return fresh;
}

}  // namespace

void SettingsStore::load(UrlHandlerQuery& query) {
  FileContent content = readWholeFile(file_, kMaxFileBytes);
  std::optional<std::string>& bytes = content.bytes;
  if (!bytes && !content.unfit) {
    settings_ = freshSettings(query);
    firstRun_ = true;
    // Written at once, not on the queue: it happens once, and a first run must leave a file behind even if
    // the program stops straight away.
    {
      std::lock_guard lock(saver_->mutex);
      saver_->pending.emplace(settings_, generation_);
    }
    flush();
    return;
  }
  std::vector<OwnGestureNotice> notices;
  if (std::optional<Settings> read = bytes ? readSettings(*bytes, notices) : std::nullopt) {
    // Nothing is written: a file with missing or unknown keys stays as it is until the next change.
    settings_ = std::move(*read);
    takeNotices(std::move(notices));
    std::lock_guard lock(saver_->mutex);
    saver_->onDisk = std::move(*bytes);
    return;
  }
  const std::filesystem::path broken = file_.parent_path() / "settings.broken.json";
  std::error_code ignored;
  std::filesystem::remove(broken, ignored);
  std::error_code moved;
  std::filesystem::rename(file_, broken, moved);
  log::Log::write("settings.json could not be read; moved to settings.broken.json and started from defaults");
  settings_ = freshSettings(query);
  status_.brokenAtStart = true;
  if (!moved) status_.movedTo = broken;
}

void SettingsStore::setSettings(Settings value) {
  const bool changed = value != settings_;
  if (changed) {
    settings_ = std::move(value);
    ++generation_;
  }
  observers_.notify();
  if (!changed) return;
  requestSave();
  onChange.notify();
}

SettingsStore::ObserverToken SettingsStore::addObserver(std::function<void()> changed) {
  return observers_.add(std::move(changed));
}

void SettingsStore::removeObserver(ObserverToken token) {
  observers_.remove(token);
}

dispatch::Subscription SettingsStore::subscribe(std::function<void()> changed) {
  return observers_.subscribe(std::move(changed));
}

void SettingsStore::requestSave() {
  bool schedule = false;
  {
    std::lock_guard lock(saver_->mutex);
    saver_->pending.emplace(settings_, generation_);
    schedule = saveQueue_ != nullptr && !std::exchange(saver_->scheduled, true);
  }
  if (!saveQueue_) {
    flush();
    return;
  }
  if (!schedule) return;  // the task already waiting takes this value too
  saveQueue_->asyncAfter(saveDelay_, [saver = saver_, main = outlet_->sender(), this] {
    std::optional<SaveOutcome> written = saver->writePending(true);
    if (!written) return;
    main.post([this, outcome = std::move(*written)] { take(outcome); });
  });
}

void SettingsStore::flush() {
  if (std::optional<SaveOutcome> outcome = saver_->writePending(false)) take(*outcome);
}

void SettingsStore::take(const SaveOutcome& outcome) {
  // Outcomes reach the main thread by two roads (flush, and the queue's posted task): only the newest write
  // tells what the file holds.
  if (outcome.write <= lastWrite_) return;
  lastWrite_ = outcome.write;
  FileStatus status = status_;
  if (outcome.failure) {
    // No retry: the next change tries again with the value of then.
    status.saveFailure = outcome.failure;
    setStatus(std::move(status));
    return;
  }
  diskGeneration_ = outcome.generation;
  status.saveFailure.reset();
  // The file holds good content again, unless the unreadable edit came after this write.
  if (outcome.write > unreadableAfter_) status.unreadableEdit.reset();
  setStatus(std::move(status));
  // A write whose value was taken before a reload from disk lands after it: the file then holds an older
  // value than memory, so the current one is written again.
  bool pending = false;
  {
    std::lock_guard lock(saver_->mutex);
    pending = saver_->pending.has_value();
  }
  if (diskGeneration_ != generation_ && !pending) requestSave();
}

void SettingsStore::setStatus(FileStatus status) {
  if (status == status_) return;
  status_ = std::move(status);
  observers_.notify();
}

void SettingsStore::takeNotices(std::vector<OwnGestureNotice> notices) {
  for (const OwnGestureNotice& notice : notices) {
    std::string line = "own gesture";
    if (notice.position) line += " " + std::to_string(*notice.position + 1);
    if (!notice.id.empty()) line += " (id \"" + notice.id + "\")";
    log::Log::write(line + " in settings.json left out: " + std::string(rawValue(notice.damage)));
  }
  if (notices == notices_) return;
  notices_ = std::move(notices);
  observers_.notify();
}

namespace {

// Whether `settings` holds only own gestures that would read back from the file.
bool ownGesturesFit(const Settings& settings) {
  if (settings.ownGestures.size() > kMaxOwnGestures) return false;
  std::set<std::string> ids;
  for (const OwnGestureSetting& gesture : settings.ownGestures) {
    if (ownGestureProblem(gesture, ids)) return false;
    ids.insert(gesture.id);
  }
  return true;
}

// Random rather than counted, so an id never comes back after a delete and two copies of the program
// editing the same file do not hand out the same one.
std::string newOwnGestureId(const Settings& settings) {
  static std::mt19937_64 random{std::random_device{}()};
  for (;;) {
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string id = "own-";
    std::uint64_t bits = random();
    for (int i = 0; i < 16; ++i, bits >>= 4U) id += kHex[bits & 15U];
    if (settings.ownGesture(id) == nullptr) return id;
  }
}

}  // namespace

std::optional<std::string> SettingsStore::addOwnGesture(OwnGestureSetting gesture) {
  Settings value = settings_;
  gesture.id = newOwnGestureId(value);
  value.ownGestures.push_back(std::move(gesture));
  if (!ownGesturesFit(value)) return std::nullopt;
  std::string id = value.ownGestures.back().id;
  setSettings(std::move(value));
  return id;
}

bool SettingsStore::changeOwnGesture(std::string_view id,
                                     const std::function<void(OwnGestureSetting&)>& change) {
  Settings value = settings_;
  OwnGestureSetting* gesture = value.ownGesture(id);
  if (gesture == nullptr) return false;
  change(*gesture);
  if (!ownGesturesFit(value)) return false;
  setSettings(std::move(value));
  return true;
}

bool SettingsStore::renameOwnGesture(std::string_view id, std::string name, std::string symbol) {
  return changeOwnGesture(id, [&](OwnGestureSetting& gesture) {
    gesture.name = std::move(name);
    gesture.symbol = std::move(symbol);
  });
}

bool SettingsStore::replaceOwnTemplates(std::string_view id, std::vector<OwnTemplate> templates) {
  return changeOwnGesture(id, [&](OwnGestureSetting& gesture) { gesture.templates = std::move(templates); });
}

bool SettingsStore::setOwnGestureAction(std::string_view id, GestureAction action) {
  return changeOwnGesture(id, [&](OwnGestureSetting& gesture) { gesture.action = std::move(action); });
}

bool SettingsStore::setOwnGestureEnabled(std::string_view id, bool enabled) {
  return changeOwnGesture(id, [&](OwnGestureSetting& gesture) { gesture.enabled = enabled; });
}

bool SettingsStore::removeOwnGesture(std::string_view id) {
  Settings value = settings_;
  auto& list = value.ownGestures;
  const auto it = std::find_if(list.begin(), list.end(),
                               [&](const OwnGestureSetting& gesture) { return gesture.id == id; });
  if (it == list.end()) return false;
  list.erase(it);
  setSettings(std::move(value));
  return true;
}

void SettingsStore::reportUnreadableEdit(std::string reason, std::optional<std::uint64_t> writes) {
  if (!writes) {
    if (status_.unreadableEdit == reason) return;  // told already
    std::lock_guard lock(saver_->mutex);
    // Whatever is there now is not the content last seen: a good edit after it is taken in.
    saver_->onDisk.reset();
    writes = saver_->writes;
  }
  log::Log::write(
      "settings.json changed on disk but could not be read; kept the running settings and left the file as "
      "it is until the next change");
  FileStatus status = status_;
  status.unreadableEdit = std::move(reason);
  unreadableAfter_ = *writes;
  setStatus(std::move(status));
}

void SettingsStore::reloadFromDisk() {
  FileContent content = readWholeFile(file_, kMaxFileBytes);
  if (content.unfit) {
    reportUnreadableEdit("settings.json is " + *content.unfit);
    return;
  }
  std::optional<std::string>& bytes = content.bytes;
  // Gone or unreadable: nothing to take in. The running values stay, and the next change writes them.
  if (!bytes) return;
  std::uint64_t writes = 0;
  {
    std::lock_guard lock(saver_->mutex);
    if (saver_->onDisk == bytes) return;  // our own write, or content already seen
    saver_->onDisk = *bytes;
    writes = saver_->writes;
  }
  std::vector<OwnGestureNotice> notices;
  std::optional<Settings> read = readSettings(*bytes, notices);
  if (!read) {
    reportUnreadableEdit("settings.json is not a JSON object", writes);
    return;
  }
  takeNotices(std::move(notices));
  FileStatus status = status_;
  status.unreadableEdit.reset();
  if (*read == settings_) {
    setStatus(std::move(status));
    return;
  }
  {
    // The edit on disk is newer than any change still waiting to be written.
    std::lock_guard lock(saver_->mutex);
    saver_->pending.reset();
  }
  settings_ = std::move(*read);
  diskGeneration_ = ++generation_;
  log::Log::write("settings.json changed on disk; settings reloaded");
  status_ = std::move(status);
  observers_.notify();
  onChange.notify();
}

}  // namespace gestly::settings
