// The store's saves on the save queue: changes are in memory at once, writes are coalesced, flush writes
// at once, and what reaches the disk is always the newest value.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "dispatch/clock.h"
#include "dispatch/manual_queue.h"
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

Settings withCommand(const std::string& command) {
  Settings settings;
  settings.gestures["peace"].action.kind = ActionKind::command;
  settings.gestures["peace"].action.command = command;
  return settings;
}

// Hand-stepped queues: the save queue's delays are played by its clock, the main queue only gets posts.
class QueuedSaveTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path file = dir / "Gestly" / "settings.json";
  FixedUrlHandlerQuery query{true};
  dispatch::ManualClock mainClock;
  dispatch::ManualQueue main{mainClock};
  dispatch::ManualClock saveClock;
  dispatch::ManualQueue saves{saveClock};
};

TEST_F(QueuedSaveTest, ABurstOfChangesIsInMemoryAtOnceAndWrittenOnce) {
  SettingsStore store(query, file, main, saves);
  ASSERT_TRUE(store.firstRun());
  const std::string firstFile = readFile(file);
  ASSERT_EQ(firstFile, writeSettings(Settings()));  // the first run's file is written at construction

  std::vector<std::string> told;
  int changes = 0;
  auto subscription =
      store.subscribe([&] { told.push_back(store.settings().gestures.at("peace").action.command); });
  const dispatch::Subscription heard20 = store.onChange.connect([&] { ++changes; });
  std::string typed;
  for (char c : std::string("echo hello")) {
    typed += c;
    store.setSettings(withCommand(typed));
    EXPECT_EQ(store.settings(), withCommand(typed));
    EXPECT_EQ(told.back(), typed);
  }
  EXPECT_EQ(changes, 10);
  EXPECT_EQ(readFile(file), firstFile) << "nothing is written while the user types";
  EXPECT_EQ(saves.pendingCount(), 1u) << "one write waits for the whole burst";

  EXPECT_EQ(saves.advance(SettingsStore::kSaveDelay - 0.01), 0);
  EXPECT_EQ(readFile(file), firstFile);
  EXPECT_EQ(saves.advance(0.01), 1);
  EXPECT_EQ(readFile(file), writeSettings(withCommand("echo hello")));
  EXPECT_EQ(main.runPending(), 1);
  EXPECT_EQ(store.fileStatus(), FileStatus{});
  EXPECT_EQ(saves.pendingCount(), 0u);
}

// Changes every 0.1 s, without a pause: the file is never more than the save delay behind.
TEST_F(QueuedSaveTest, SteadyTypingIsWrittenAtLeastEveryDelay) {
  SettingsStore store(query, file, main, saves);
  constexpr double kStep = 0.1;
  std::vector<std::string> typedAt{""};  // what had been typed after each step, after the first-run file
  std::string typed;
  int writes = 0;
  for (int step = 0; step < 30; ++step) {
    typed += static_cast<char>('a' + step % 26);
    store.setSettings(withCommand(typed));
    typedAt.push_back(typed);
    writes += saves.advance(kStep);
    main.runPending();
    const std::optional<Settings> onDisk = readSettings(readFile(file));
    ASSERT_TRUE(onDisk);
    const std::string& command = onDisk->gestures.at("peace").action.command;
    // The newest value on disk was typed no longer ago than the delay (plus one step of rounding).
    bool recent = false;
    const int newest = static_cast<int>(typedAt.size()) - 1;
    const int lag = static_cast<int>(SettingsStore::kSaveDelay / kStep) + 1;
    for (int back = 0; back <= lag && back <= newest; ++back) {
      recent = recent || typedAt[static_cast<std::size_t>(newest - back)] == command;
    }
    EXPECT_TRUE(recent) << "step " << step << ": disk holds '" << command << "'";
  }
  EXPECT_LE(writes, 30 * kStep / SettingsStore::kSaveDelay + 1) << "the writes are coalesced";
  EXPECT_GE(writes, 30 * kStep / SettingsStore::kSaveDelay - 1);
}

TEST_F(QueuedSaveTest, FlushWritesAtOnceAndOnlyWhatIsPending) {
  SettingsStore store(query, file, main, saves);
  store.setSettings(withCommand("ls"));
  store.flush();
  EXPECT_EQ(readFile(file), writeSettings(withCommand("ls")));
  EXPECT_EQ(store.fileStatus(), FileStatus{});

  // The task that was waiting finds nothing left to write, and reports nothing.
  writeFile(file, "{\"marker\": true}");
  EXPECT_EQ(saves.advance(SettingsStore::kSaveDelay), 1);
  EXPECT_EQ(main.runPending(), 0);
  store.flush();
  EXPECT_EQ(readFile(file), "{\"marker\": true}");

  // A change after the flush is still written by the queue.
  store.setSettings(withCommand("ls -l"));
  saves.advance(SettingsStore::kSaveDelay);
  EXPECT_EQ(readFile(file), writeSettings(withCommand("ls -l")));
}

TEST_F(QueuedSaveTest, AChangeMadeAfterAWriteTookItsValueIsWrittenByANewOne) {
  SettingsStore store(query, file, main, saves);
  store.setSettings(withCommand("first"));
  saves.advance(SettingsStore::kSaveDelay);
  store.setSettings(withCommand("second"));
  main.runPending();  // the outcome of the first write arrives after the second change
  EXPECT_EQ(saves.pendingCount(), 1u);
  saves.advance(SettingsStore::kSaveDelay);
  main.runPending();
  EXPECT_EQ(readFile(file), writeSettings(withCommand("second")));
}

TEST_F(QueuedSaveTest, DestroyingTheStoreWritesWhatIsPending) {
  {
    SettingsStore store(query, file, main, saves);
    store.setSettings(withCommand("last words"));
  }
  EXPECT_EQ(readFile(file), writeSettings(withCommand("last words")));
  // The orphaned task and anything it might post must be harmless.
  saves.advance(SettingsStore::kSaveDelay);
  main.runPending();
  EXPECT_EQ(readFile(file), writeSettings(withCommand("last words")));
}

TEST_F(QueuedSaveTest, AFailedSaveIsLoggedKeptInMemoryAndShownUntilASaveSucceeds) {
  SettingsStore store(query, file, main, saves);
  int told = 0;
  auto subscription = store.subscribe([&] { ++told; });
  // A plain file where the folder should be: the folder cannot be created.
  fs::remove_all(file.parent_path());
  writeFile(file.parent_path(), "not a folder");
  const int before = countOf(logText(), "could not save settings: ");

  store.setSettings(withCommand("kept"));
  saves.advance(SettingsStore::kSaveDelay);
  EXPECT_EQ(told, 1);
  main.runPending();
  EXPECT_EQ(told, 2) << "the failure is told";
  EXPECT_EQ(store.settings(), withCommand("kept"));
  ASSERT_TRUE(store.fileStatus().saveFailure);
  EXPECT_EQ(store.fileStatus().saveFailure->rfind("cannot create folder " + file.parent_path().string(), 0),
            0u)
      << *store.fileStatus().saveFailure;
  EXPECT_EQ(countOf(logText(), "could not save settings: "), before + 1);

  // No retry on its own; the next change tries again and clears the failure.
  EXPECT_EQ(saves.pendingCount(), 0u);
  fs::remove(file.parent_path());
  store.setSettings(withCommand("kept, and more"));
  saves.advance(SettingsStore::kSaveDelay);
  main.runPending();
  EXPECT_EQ(store.fileStatus(), FileStatus{});
  EXPECT_EQ(readFile(file), writeSettings(withCommand("kept, and more")));
  EXPECT_EQ(countOf(logText(), "could not save settings: "), before + 1);
}

// The real serial queue: the write happens on its thread, never on the caller's.
class ThreadedSaveTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path file = dir / "Gestly" / "settings.json";
  FixedUrlHandlerQuery query{true};
  dispatch::ManualClock mainClock;
  dispatch::ManualQueue main{mainClock};
  dispatch::SerialQueue saves{"gestly.settings"};
};

TEST_F(ThreadedSaveTest, TheCallerDoesNotWaitForTheWrite) {
  SettingsStore store(query, file, main, saves, 0.0);
  const std::string firstFile = readFile(file);
  std::promise<void> open;
  saves.async([gate = open.get_future().share()] { gate.wait(); });  // holds the queue

  store.setSettings(withCommand("not blocked"));
  EXPECT_EQ(store.settings(), withCommand("not blocked"));
  EXPECT_EQ(readFile(file), firstFile) << "written on the calling thread";

  open.set_value();
  EXPECT_TRUE(waitUntil([&] {
    main.runPending();
    return readFile(file) == writeSettings(withCommand("not blocked"));
  }));
}

// Changes keep coming while writes run: whatever the interleaving, the last change reaches the disk.
TEST_F(ThreadedSaveTest, TheLastChangeIsWrittenWhileWritesRun) {
  SettingsStore store(query, file, main, saves, 0.0);
  const std::string bulk(20000, 'x');  // each write takes a while, so changes land during writes
  for (int i = 0; i < 300; ++i) {
    store.setSettings(withCommand(bulk + std::to_string(i)));
    if (i % 7 == 0) main.runPending();
    if (i % 50 == 0) store.flush();  // flushes race with the queue's writes
  }
  saves.drain();
  main.runPending();
  saves.drain();  // a write asked for by an outcome
  main.runPending();
  EXPECT_EQ(readFile(file), writeSettings(withCommand(bulk + "299")));
  EXPECT_EQ(store.fileStatus(), FileStatus{});
}

}  // namespace
}  // namespace gestly::settings
