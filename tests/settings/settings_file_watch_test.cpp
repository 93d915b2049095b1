// Edits of the settings file made while the program runs, on real files in a temporary folder.
#include "settings/settings_file_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "dispatch/clock.h"
#include "dispatch/manual_queue.h"
#include "dispatch/observers.h"
#include "dispatch/serial_queue.h"
#include "fixed_url_handler_query.h"
#include "settings/settings_json.h"
#include "settings/settings_store.h"
#include "settings_test_log.h"
#include "support.h"

namespace gestly::settings {
namespace {

namespace fs = std::filesystem;
using gestly::testing::readFile;
using gestly::testing::TempDir;
using gestly::testing::waitUntil;
using gestly::testing::writeFile;
using testing::countOf;
using testing::logText;

constexpr const char* kReloaded = "settings.json changed on disk; settings reloaded";
constexpr const char* kUnreadable = "settings.json changed on disk but could not be read";

Settings withHoldTime(double seconds) {
  Settings settings;
  settings.holdTime = seconds;
  return settings;
}

// As an editor that writes a new file and renames it into place.
void replaceFile(const fs::path& file, const std::string& text) {
  const fs::path temporary = file.parent_path() / "settings.json~";
  writeFile(temporary, text);
  fs::rename(temporary, file);
}

class SettingsFileWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    subscriptions.push_back(store.onChange.connect([this] { ++changes; }));
    ASSERT_TRUE(watch.watching());
  }
  // Runs the main queue until `condition` holds, or gives up after the deadline.
  bool runUntil(const std::function<bool()>& condition) {
    return waitUntil([&] {
      main.runPending();
      return condition();
    });
  }

  TempDir dir;
  fs::path file = dir / "Gestly" / "settings.json";
  FixedUrlHandlerQuery query{true};
  dispatch::ManualClock mainClock;
  dispatch::ManualQueue main{mainClock};
  dispatch::SerialQueue saves{"gestly.settings"};
  SettingsStore store{query, file, main, saves, 0.0};
  SettingsFileWatch watch{store, main};
  int changes = 0;
  std::vector<dispatch::Subscription> subscriptions;  // last: goes first
};

TEST_F(SettingsFileWatchTest, AnEditOnDiskIsTakenInAndTold) {
  struct Edit {
    const char* how;
    void (*write)(const fs::path&, const std::string&);
  };
  int told = 0;
  auto subscription = store.subscribe([&] { ++told; });
  double holdTime = 0.6;
  for (const Edit& edit : {Edit{"written in place", &writeFile}, Edit{"renamed into place", &replaceFile}}) {
    SCOPED_TRACE(edit.how);
    const int linesBefore = countOf(logText(), kReloaded);
    const int changesBefore = changes;
    const int toldBefore = told;
    // By hand: a person's own layout, which is kept as it is.
    const std::string text = "{ \"holdTime\": " + std::to_string(holdTime) + " }";
    edit.write(file, text);
    EXPECT_TRUE(runUntil([&] { return store.settings() == withHoldTime(holdTime); }));
    EXPECT_EQ(changes, changesBefore + 1);
    EXPECT_EQ(told, toldBefore + 1);
    EXPECT_EQ(countOf(logText(), kReloaded), linesBefore + 1);
    EXPECT_EQ(readFile(file), text);
    holdTime += 0.2;
  }
}

TEST_F(SettingsFileWatchTest, OurOwnSavesAreNotTakenForEdits) {
  const int linesBefore = countOf(logText(), kReloaded);
  store.setSettings(withHoldTime(0.7));
  ASSERT_TRUE(waitUntil([&] { return readFile(file) == writeSettings(withHoldTime(0.7)); }));
  // Hold the save queue, change again, and let the watch's report of the first write reach the main
  // thread: the file then holds an older value than memory, which must not be read back over it.
  std::promise<void> open;
  saves.async([gate = open.get_future().share()] { gate.wait(); });
  store.setSettings(withHoldTime(0.9));
  ASSERT_TRUE(waitUntil([&] { return main.pendingCount() >= 2; }))  // the write's outcome and the watch
      << main.pendingCount();
  main.runPending();
  EXPECT_EQ(store.settings(), withHoldTime(0.9));
  open.set_value();
  EXPECT_TRUE(runUntil([&] { return readFile(file) == writeSettings(withHoldTime(0.9)); }));

  // An edit made after our writes is the first and only thing read back: every event our writes caused
  // came before it.
  writeFile(file, writeSettings(withHoldTime(1.2)));
  EXPECT_TRUE(runUntil([&] { return store.settings() == withHoldTime(1.2); }));
  EXPECT_EQ(countOf(logText(), kReloaded), linesBefore + 1);
  EXPECT_EQ(changes, 3);
}

TEST_F(SettingsFileWatchTest, ABrokenEditKeepsTheRunningValuesAndTheFileUntilAGoodEdit) {
  store.setSettings(withHoldTime(0.8));
  ASSERT_TRUE(waitUntil([&] { return readFile(file) == writeSettings(withHoldTime(0.8)); }));
  int told = 0;
  auto subscription = store.subscribe([&] { ++told; });
  const int linesBefore = countOf(logText(), kUnreadable);

  writeFile(file, "{\"holdTime\": 1.0,");
  EXPECT_TRUE(runUntil([&] { return store.fileStatus().unreadableEdit.has_value(); }));
  EXPECT_EQ(store.settings(), withHoldTime(0.8));
  EXPECT_EQ(told, 1);
  EXPECT_EQ(countOf(logText(), kUnreadable), linesBefore + 1);
  EXPECT_EQ(readFile(file), "{\"holdTime\": 1.0,") << "the person's file is neither moved nor overwritten";
  EXPECT_FALSE(fs::exists(file.parent_path() / "settings.broken.json"));

  writeFile(file, "{\"holdTime\": 1.0}");
  EXPECT_TRUE(runUntil([&] { return store.settings() == withHoldTime(1.0); }));
  EXPECT_EQ(store.fileStatus(), FileStatus{});
  EXPECT_EQ(readFile(file), "{\"holdTime\": 1.0}");
}

TEST_F(SettingsFileWatchTest, AFifoOrAHugeFileRenamedOverItIsAnUnreadableEditAndIsNotRead) {
  store.setSettings(withHoldTime(0.8));
  ASSERT_TRUE(waitUntil([&] { return readFile(file) == writeSettings(withHoldTime(0.8)); }));
  const fs::path other = file.parent_path() / "other";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"fifo", [&] { ASSERT_EQ(::mkfifo(other.c_str(), 0600), 0); }, "settings.json is not a regular file"},
      {"huge",
       [&] { writeFile(other, "{\"holdTime\": 1.0" + std::string(SettingsStore::kMaxFileBytes, ' ') + "}"); },
       "settings.json is larger than 4096 kB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int linesBefore = countOf(logText(), kUnreadable);
    c.make();
    fs::rename(other, file);
    EXPECT_TRUE(runUntil([&] { return store.fileStatus().unreadableEdit == c.reason; }))
        << store.fileStatus().unreadableEdit.value_or("none");
    EXPECT_EQ(store.settings(), withHoldTime(0.8));
    EXPECT_EQ(countOf(logText(), kUnreadable), linesBefore + 1);
  }
  // A good edit afterwards is taken in.
  replaceFile(file, "{\"holdTime\": 1.0}");
  EXPECT_TRUE(runUntil([&] { return store.settings() == withHoldTime(1.0); }));
  EXPECT_EQ(store.fileStatus(), FileStatus{});
}

TEST_F(SettingsFileWatchTest, ABrokenEditIsOverwrittenByTheNextChangeMadeHere) {
  writeFile(file, "not json");
  ASSERT_TRUE(runUntil([&] { return store.fileStatus().unreadableEdit.has_value(); }));
  store.setSettings(withHoldTime(1.4));
  EXPECT_TRUE(runUntil([&] { return !store.fileStatus().unreadableEdit; }));
  EXPECT_EQ(readFile(file), writeSettings(withHoldTime(1.4)));
  EXPECT_EQ(store.fileStatus(), FileStatus{});
}

TEST(SettingsFileWatch, AnEditWinsOverAChangeNotYetWritten) {
  TempDir dir;
  const fs::path file = dir / "Gestly" / "settings.json";
  FixedUrlHandlerQuery query{true};
  dispatch::ManualClock clock;
  dispatch::ManualQueue main{clock};
  dispatch::ManualClock saveClock;
  dispatch::ManualQueue saves{saveClock};
  SettingsStore store(query, file, main, saves);
  SettingsFileWatch watch(store, main);
  store.setSettings(withHoldTime(0.4));  // waits for the save delay

  const std::string text = "{\"holdTime\": 1.1}";
  writeFile(file, text);
  EXPECT_TRUE(waitUntil([&] {
    main.runPending();
    return store.settings() == withHoldTime(1.1);
  }));
  saves.advance(SettingsStore::kSaveDelay);
  main.runPending();
  EXPECT_EQ(readFile(file), text);
}

TEST(SettingsFileWatch, AMissingFolderIsLoggedAndNotWatched) {
  TempDir dir;
  FixedUrlHandlerQuery query{true};
  // A plain file where the folder should be: the store cannot save and the watch cannot start.
  writeFile(dir / "Gestly", "");
  SettingsStore store(query, dir / "Gestly" / "settings.json");
  const int before = countOf(logText(), "could not watch settings.json for changes: ");
  dispatch::ManualClock clock;
  dispatch::ManualQueue main{clock};
  SettingsFileWatch watch(store, main);
  EXPECT_FALSE(watch.watching());
  EXPECT_EQ(countOf(logText(), "could not watch settings.json for changes: "), before + 1);
}

}  // namespace
}  // namespace gestly::settings
