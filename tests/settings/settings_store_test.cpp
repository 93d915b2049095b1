/*
 * Runs SettingsStore on real files in a temporary folder and checks what it holds in memory, on
 * disk and in the log after a start, a change or a failed save. The stores here are built without
 * queues, so setSettings has saved and called onChange by the time it returns, and the file can be
 * read on the next line. The log is shared by the whole binary, so log checks count matching lines
 * before and after the step and compare the difference. Two tests start the program named by
 * GESTLY_SAVE_CHILD: one lets its save fail at a file-size limit, the other kills it during its
 * loop of saves.
 */
#include "settings/settings_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

#include "fixed_url_handler_query.h"
#include "log/log.h"
#include "settings/atomic_file.h"
#include "settings/settings_json.h"
#include "settings_test_log.h"
#include "support.h"

// The child is spawned with this environment, so it sees the same private home and config folder
// as the test.
extern char** environ;

namespace gestly::settings {
namespace {

namespace fs = std::filesystem;
using gestly::testing::readFile;
using gestly::testing::ScopedEnv;
using gestly::testing::TempDir;
using gestly::testing::writeFile;
using recognition::Pose;

// Counted in the log as a plain substring, so it must match the store's wording to the letter;
// text around it on the log line does not matter.
constexpr const char* kBrokenLine =
    "settings.json could not be read; moved to settings.broken.json and started from defaults";

using testing::countOf;
using testing::logText;

// What a store starts with when it needs defaults and nothing opens the dictation URL: the plain
// defaults with Open Palm off and its action empty. Tests compare the whole value, so a change to
// another field shows too.
Settings withoutDictation() {
  Settings settings;
  settings.gestures["openPalm"] = GestureSetting{false, GestureAction{}};
  return settings;
}

// The Gestly folder does not exist at first. A first run creates it; a test that needs a file in
// place before the store starts has to create the folder itself.
class SettingsStoreTest : public ::testing::Test {
 protected:
  // Stays first: the paths below are built from it, and members are initialised in the order they
  // are declared.
  TempDir dir;
  fs::path file = dir / "Gestly" / "settings.json";
  fs::path broken = dir / "Gestly" / "settings.broken.json";
  FixedUrlHandlerQuery withApp{true};
  FixedUrlHandlerQuery noApp{false};
};

TEST(SettingsStoreUrl, FollowsXdgConfigHome) {
  // The test binary's private home and config folder.
  const fs::path home = std::getenv("HOME"), config = std::getenv("XDG_CONFIG_HOME");
  // Checked before the variable is overridden, so that the same check inside the block shows the
  // path no longer follows the environment, while settingsPathFromEnvironment() reads it on each
  // call.
  EXPECT_EQ(SettingsStore::defaultFile(), config / "Gestly" / "settings.json");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/somewhere/else");
    EXPECT_EQ(settingsPathFromEnvironment(), fs::path("/somewhere/else/Gestly/settings.json"));
    // Decided once for the process.
    EXPECT_EQ(SettingsStore::defaultFile(), config / "Gestly" / "settings.json");
  }
  // No value, an empty one and a relative path all fall back to .config under the home folder.
  for (std::optional<std::string> unusable : {std::optional<std::string>(), std::optional<std::string>(""),
                                              std::optional<std::string>("relative/config")}) {
    ScopedEnv xdg("XDG_CONFIG_HOME", unusable);
    EXPECT_EQ(settingsPathFromEnvironment(), home / ".config" / "Gestly" / "settings.json");
  }
}

// Writes to the real default path, which is harmless only because the binary runs with a private
// config folder. It does not check firstRun(), since the file there may be left from an earlier
// store.
TEST(SettingsStoreUrl, DefaultStoreUsesIt) {
  FixedUrlHandlerQuery query(true);
  SettingsStore store(query);
  EXPECT_EQ(store.file(), SettingsStore::defaultFile());
  EXPECT_TRUE(fs::exists(SettingsStore::defaultFile()));
}

TEST_F(SettingsStoreTest, FirstRunWithDictationAppWritesTheDefaultFile) {
  SettingsStore store(withApp, file);
  EXPECT_TRUE(store.firstRun());
  EXPECT_EQ(withApp.asked, 1);
  EXPECT_EQ(withApp.lastURL, dictationURL);
  EXPECT_EQ(store.settings(), Settings());
  EXPECT_EQ(readFile(file), writeSettings(Settings()));
  EXPECT_FALSE(store.onChange.connected());
}

TEST_F(SettingsStoreTest, FirstRunWithoutDictationAppDisablesOpenPalm) {
  SettingsStore store(noApp, file);
  EXPECT_TRUE(store.firstRun());
  EXPECT_EQ(store.settings(), withoutDictation());
  EXPECT_EQ(store.settings()[Pose::openPalm], GestureSetting{});
  EXPECT_EQ(readSettings(readFile(file)), withoutDictation());
  // The raw text is checked as well: the empty url is spelled out in the file, not left out.
  EXPECT_NE(readFile(file).find(R"("url": "")"), std::string::npos);
}

TEST_F(SettingsStoreTest, FileIsReadableByItsOwnerOnly) {
  SettingsStore store(withApp, file);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Also when an older file was open to everyone.
  ::chmod(file.c_str(), 0644);
  Settings changed = store.settings();
  // The value has to differ from the stored one, because an equal value is not saved and the file
  // would keep its 0644.
  changed.gestures["peace"].action.command = "secret-token";
  store.setSettings(changed);
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SettingsStoreTest, ExistingFileIsReadAndNotRewritten) {
  // An unknown key and a number out of range do not make a file broken: "colour" is ignored and a
  // holdTime of 9 is read as 1.5. The corrected value stays in memory; the file keeps its 9.
  const std::string text = R"({"holdTime": 9, "colour": "red", "gestures": {"peace": {"enabled": true}}})";
  fs::create_directories(file.parent_path());
  writeFile(file, text);
  SettingsStore store(withApp, file);
  EXPECT_FALSE(store.firstRun());
  EXPECT_EQ(withApp.asked, 0);
  EXPECT_EQ(store.settings().holdTime, 1.5);
  EXPECT_TRUE(store.settings()[Pose::peace].enabled);
  EXPECT_EQ(readFile(file), text);
}

TEST_F(SettingsStoreTest, EmptyObjectFileGivesDefaultsAndStaysAsItIs) {
  fs::create_directories(file.parent_path());
  writeFile(file, "{}");
  SettingsStore store(noApp, file);
  EXPECT_FALSE(store.firstRun());
  // Not withoutDictation(), although nothing opens the URL here: a file that reads well gets the
  // plain defaults for what it lacks.
  EXPECT_EQ(store.settings(), Settings());
  EXPECT_EQ(readFile(file), "{}");
}

// The contents are an empty file, valid JSON that is not an object, and an object cut off in the
// middle. The older broken copy must give way to the new one each time.
TEST_F(SettingsStoreTest, BrokenFileIsMovedAsideAndTheNextStartIsAFirstRun) {
  for (const std::string& content :
       {std::string(), std::string("[1, 2]"), std::string("{\"watching\": fal")}) {
    fs::create_directories(file.parent_path());
    writeFile(broken, "an older broken copy");
    writeFile(file, content);
    const int linesBefore = countOf(logText(), kBrokenLine);
    {
      SettingsStore store(noApp, file);
      // Broken is not a first run, and the defaults are not written out. The path therefore stays
      // empty, which is why the second store below finds no file and reports a first run.
      EXPECT_FALSE(store.firstRun());
      EXPECT_EQ(store.settings(), withoutDictation()) << "nothing opens dictate://: Open Palm stays off";
      EXPECT_FALSE(fs::exists(file));
      EXPECT_EQ(readFile(broken), content);
      EXPECT_EQ(countOf(logText(), kBrokenLine), linesBefore + 1);
      EXPECT_TRUE(store.fileStatus().brokenAtStart);
      EXPECT_EQ(store.fileStatus().movedTo, broken);
    }
    SettingsStore again(noApp, file);
    EXPECT_TRUE(again.firstRun());
    EXPECT_EQ(again.settings(), withoutDictation());
    EXPECT_EQ(readSettings(readFile(file)), withoutDictation());
    fs::remove(file);
  }
}

TEST_F(SettingsStoreTest, BrokenFileThatCannotBeMovedIsStillShownAsBroken) {
  // A non-empty folder named like the copy: neither removing it nor renaming onto it works.
  fs::create_directories(broken / "in the way");
  writeFile(file, "not json");
  const int linesBefore = countOf(logText(), kBrokenLine);
  SettingsStore store(noApp, file);
  EXPECT_EQ(store.settings(), withoutDictation());
  EXPECT_TRUE(store.fileStatus().brokenAtStart);
  // brokenAtStart and movedTo are separate facts: the file counts as broken even when there is no
  // copy to point to.
  EXPECT_EQ(store.fileStatus().movedTo, std::nullopt);
  EXPECT_EQ(readFile(file), "not json");
  EXPECT_EQ(countOf(logText(), kBrokenLine), linesBefore + 1);
}

TEST_F(SettingsStoreTest, AFifoADeviceOrAHugeFileIsMovedAsideAsBrokenWithoutBeingRead) {
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  // The huge file is valid JSON padded with spaces, 16 + kMaxFileBytes + 1 bytes long, so its size
  // alone can get it rejected.
  const std::vector<Case> cases{
      {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},  // no writer: reading would wait forever
      {"device", [&] { fs::create_symlink("/dev/zero", file); }},     // endless
      {"huge",
       [&] { writeFile(file, "{\"holdTime\": 1.0" + std::string(SettingsStore::kMaxFileBytes, ' ') + "}"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(file.parent_path());
    // Clears the copy left by the previous case, so that the one found below comes from this case.
    fs::remove(broken);
    c.make();
    const int linesBefore = countOf(logText(), kBrokenLine);
    SettingsStore store(noApp, file);
    EXPECT_EQ(store.settings(), withoutDictation());
    EXPECT_TRUE(store.fileStatus().brokenAtStart);
    EXPECT_EQ(store.fileStatus().movedTo, broken);
    // symlink_status does not follow links, so for the device case this shows that the link itself
    // was moved, not that /dev/zero exists.
    EXPECT_TRUE(fs::exists(fs::symlink_status(broken)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    EXPECT_EQ(countOf(logText(), kBrokenLine), linesBefore + 1);
  }
}

TEST_F(SettingsStoreTest, UnreadableFileIsTreatedAsMissing) {
  // A folder where the file should be: reading fails (running as root, permissions would not stop it).
  fs::create_directories(file);
  const int before = countOf(logText(), "could not save settings: ");
  SettingsStore store(withApp, file);
  EXPECT_TRUE(store.firstRun());
  EXPECT_EQ(store.settings(), Settings());
  EXPECT_FALSE(fs::exists(broken));
  // The first run tries to write its defaults and fails too, as a folder holds the name; that is
  // logged once and the store still starts.
  EXPECT_EQ(countOf(logText(), "could not save settings: "), before + 1);
}

TEST_F(SettingsStoreTest, EveryAssignmentIsAnnouncedButOnlyChangesAreSaved) {
  SettingsStore store(withApp, file);
  std::vector<std::string> events;
  auto token = store.addObserver([&] {
    // Told after the value is stored.
    events.push_back(store.settings().watching ? "told, now watching" : "told, now off");
  });
  const dispatch::Subscription heard21 = store.onChange.connect([&] {
    // Called after the save: the file already holds the new value.
    events.push_back(std::string("changed, file says ") +
                     (readSettings(readFile(file))->watching ? "watching" : "off"));
  });

  // The store does not read the file again, so the marker survives until something is really
  // saved.
  writeFile(file, "{\"marker\": true}");  // shows whether the file is touched
  store.setSettings(store.settings());
  EXPECT_EQ(events, std::vector<std::string>{"told, now watching"});
  EXPECT_EQ(readFile(file), "{\"marker\": true}");

  events.clear();
  Settings off = store.settings();
  off.watching = false;
  store.setSettings(off);
  // The order is part of the contract: observers hear of the new value first, then the save runs,
  // then onChange is called.
  EXPECT_EQ(events, (std::vector<std::string>{"told, now off", "changed, file says off"}));
  EXPECT_EQ(store.settings(), off);
  EXPECT_EQ(readSettings(readFile(file)), off);

  events.clear();
  store.removeObserver(token);
  Settings on = off;
  on.watching = true;
  store.setSettings(on);
  EXPECT_EQ(events, (std::vector<std::string>{"changed, file says watching"}));
}

TEST_F(SettingsStoreTest, ObserverMayRemoveItselfWhileBeingTold) {
  SettingsStore store(withApp, file);
  int calls = 0;
  // Both tokens are declared before the observers because the first lambda captures them by
  // reference and reads them only when called, after both are assigned.
  SettingsStore::ObserverToken second = 0;
  SettingsStore::ObserverToken token = 0;
  token = store.addObserver([&] {
    ++calls;
    store.removeObserver(token);
    store.removeObserver(second);
  });
  second = store.addObserver([&] { ADD_FAILURE() << "removed before its turn"; });
  store.setSettings(store.settings());
  // The second assignment shows that the removal lasts: calls stays at 1 instead of reaching 2.
  store.setSettings(store.settings());
  EXPECT_EQ(calls, 1);
}

TEST_F(SettingsStoreTest, FailedSaveLogsOnceKeepsTheValueAndStillReports) {
  SettingsStore store(withApp, file);
  // A plain file where the folder should be: the folder cannot be created.
  fs::remove_all(file.parent_path());
  writeFile(file.parent_path(), "not a folder");
  const int before = countOf(logText(), "could not save settings: ");
  int changes = 0;
  const dispatch::Subscription heard22 = store.onChange.connect([&] { ++changes; });
  Settings changed = store.settings();
  changed.holdTime = 1.0;
  store.setSettings(changed);
  EXPECT_EQ(store.settings(), changed);
  // onChange reports the change in memory, so a failed save does not hold it back.
  EXPECT_EQ(changes, 1);
  const std::string log = logText();
  EXPECT_EQ(countOf(log, "could not save settings: "), before + 1);
  EXPECT_NE(log.find("could not save settings: cannot create folder " + file.parent_path().string() + ": "),
            std::string::npos)
      << log;

  // The next change tries again, with the value of then.
  fs::remove(file.parent_path());
  // Only sound changes here, yet the file must also hold the holdTime of 1.0 whose save failed: a
  // save writes the whole current value.
  changed.sound = false;
  store.setSettings(changed);
  EXPECT_EQ(readSettings(readFile(file)), changed);
  EXPECT_EQ(changes, 2);
}

TEST_F(SettingsStoreTest, FailedWriteKeepsTheOldFile) {
  // A folder named like the temporary file makes the write itself fail, after the folder exists.
  SettingsStore store(withApp, file);
  const std::string old = readFile(file);
  // Must be the store's own temporary name beside the file. The folder inside keeps it from being
  // empty, so it cannot simply be removed as an empty folder.
  fs::create_directories(file.parent_path() / ".settings.json.tmp" / "x");
  Settings changed = store.settings();
  changed.hud = false;
  const int before = countOf(logText(), "could not save settings: cannot create ");
  store.setSettings(changed);
  EXPECT_EQ(readFile(file), old);
  EXPECT_EQ(countOf(logText(), "could not save settings: cannot create "), before + 1);
}

TEST_F(SettingsStoreTest, FullDiskLeavesTheOldFileAndNoLeftovers) {
  { SettingsStore store(withApp, file); }
  const std::string old = readFile(file);
  const int before = countOf(logText(), "could not save settings: cannot write ");
  std::string output;
  // The child's 20000-byte command cannot fit under its 4096-byte limit. Exit code 0 means that it
  // kept the value in memory and was still told of the change.
  EXPECT_EQ(gestly::testing::runProgram({GESTLY_SAVE_CHILD, "limited", file.string()}, &output), 0) << output;
  EXPECT_EQ(readFile(file), old);
  const std::string log = logText();
  EXPECT_EQ(countOf(log, "could not save settings: cannot write "), before + 1);
  // The system's text for EFBIG, which shows that the size limit made the write fail and not
  // something else.
  EXPECT_NE(log.find("File too large"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(file.parent_path() / ".settings.json.tmp"));
}

// A child saves in a loop and is killed at random moments; the file must read every time.
// The seed is printed; GESTLY_KILL_SEED=<seed> replays a run.
TEST_F(SettingsStoreTest, KillingASaveNeverLeavesAnUnreadableFile) {
  std::uint32_t seed = std::random_device{}();
  if (const char* fixed = std::getenv("GESTLY_KILL_SEED"); fixed != nullptr && fixed[0] != '\0') {
    seed = static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10));
  }
  std::printf("GESTLY_KILL_SEED=%u\n", seed);  // also in the output of a run that dies outright
  SCOPED_TRACE("GESTLY_KILL_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  // These two must equal loopValue() in settings_save_child.cpp for even and odd i; change them
  // together, or the comparison after each kill fails.
  Settings even;
  even.holdTime = 0.3;
  even.gestures["peace"].action.command = std::string(200000, 'a');
  Settings odd;
  odd.holdTime = 1.5;
  odd.gestures["peace"].action.command = "b";
  for (int round = 0; round < 100; ++round) {
    int out[2];
    // O_CLOEXEC keeps both pipe ends from leaking into the child; the copy that dup2 makes as its
    // standard output does not carry the flag and stays open.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string fileArg = file.string();
    char* argv[] = {const_cast<char*>(GESTLY_SAVE_CHILD), const_cast<char*>("loop"),
                    const_cast<char*>(fileArg.c_str()), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // With the parent's write end closed, a child that dies early gives end of file here, so fgets
    // fails the test instead of waiting forever.
    FILE* lines = ::fdopen(out[0], "r");
    ASSERT_NE(lines, nullptr);
    // At least one line is awaited, so one save has finished and the file exists before the kill.
    // The child skips a value already on disk without printing, so each line stands for a real
    // save.
    const int saves = std::uniform_int_distribution<int>(1, 4)(random);
    char line[64];
    for (int i = 0; i < saves; ++i) ASSERT_NE(std::fgets(line, sizeof line, lines), nullptr);
    // Not a wait for anything: a random pause so the kill lands at a different point of a save each round.
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 1000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::fclose(lines);
    // Confirms that the child was still running when killed; one that had exited by itself would
    // prove nothing about interrupted saves.
    ASSERT_TRUE(WIFSIGNALED(status));

    std::optional<std::string> text = readWholeFile(file, SettingsStore::kMaxFileBytes).bytes;
    ASSERT_TRUE(text) << "round " << round;
    std::optional<Settings> value = readSettings(*text);
    ASSERT_TRUE(value) << "round " << round << ": " << text->substr(0, 200);
    // Either value is right, since the kill may land before or after the new file takes the old
    // one's place; a mix of the two is not.
    EXPECT_TRUE(*value == even || *value == odd) << "round " << round;
  }
  // A temporary file left by the last kill is taken over by the next save.
  SettingsStore store(withApp, file);
  EXPECT_FALSE(store.firstRun());
  Settings changed = store.settings();
  // Flipped rather than set, so that it is a real change whatever the file held; an equal value
  // would not be saved and would leave the temporary file alone.
  changed.hud = !changed.hud;
  store.setSettings(changed);
  EXPECT_EQ(readSettings(readFile(file)), changed);
  EXPECT_FALSE(fs::exists(file.parent_path() / ".settings.json.tmp"));
}

}  // namespace
}  // namespace gestly::settings
