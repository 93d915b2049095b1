// Own gestures changed through the store: each change is one assignment of the value, written on the save
// queue; a damaged entry in the file costs only its gesture and is told, and the file is not moved.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "dispatch/clock.h"
#include "dispatch/manual_queue.h"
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
using gestly::testing::writeFile;
using testing::countOf;
using testing::logText;

// Each value tells where it belongs: template 4, feature 2 has 0.5 + 0.04 + 0.002 = 0.542 and take
// 4 % 3 = 1. Another base gives a list that differs throughout, which the test of replaced
// templates uses.
std::vector<OwnTemplate> templates(std::size_t count, float base = 0.5F) {
  std::vector<OwnTemplate> list(count);
  for (std::size_t t = 0; t < count; ++t) {
    list[t].take = static_cast<std::uint8_t>(t % 3);
    for (std::size_t i = 0; i < list[t].shape.features.size(); ++i)
      list[t].shape.features[i] = base + static_cast<float>(t) * 0.01F + static_cast<float>(i) * 0.001F;
  }
  return list;
}

// The id stays empty because the store hands one out when the gesture is added. Tests that write a
// file without the store must set it themselves.
OwnGestureSetting recorded(const std::string& name) {
  OwnGestureSetting gesture;
  gesture.name = name;
  gesture.symbol = "🤙";
  gesture.enabled = true;
  gesture.templates = templates(30);
  return gesture;
}

class OwnGestureStoreTest : public ::testing::Test {
 protected:
  // Plays the save queue's delay and hands the outcome back: the file then holds the store's value.
  void settle() {
    // The order matters: the save has to run first, as only then is there an outcome for the main
    // queue to deliver.
    saves.advance(SettingsStore::kSaveDelay);
    main.runPending();
  }

  // The store is not a member, so a test can put a file in place before the store first reads it.
  // Each clock is declared before the queue that refers to it and so outlives it. With two clocks,
  // time can pass for the saves alone.
  TempDir dir;
  fs::path file = dir / "Gestly" / "settings.json";
  FixedUrlHandlerQuery query{true};
  dispatch::ManualClock mainClock;
  dispatch::ManualQueue main{mainClock};
  dispatch::ManualClock saveClock;
  dispatch::ManualQueue saves{saveClock};
};

TEST_F(OwnGestureStoreTest, EachChangeIsAssignedAndWrittenOnTheSaveQueue) {
  SettingsStore store(query, file, main, saves);
  int changes = 0;
  const dispatch::Subscription counted = store.onChange.connect([&] { ++changes; });
  // No queue has run yet, so this is the file as the store's construction left it. The end of the
  // test comes back to exactly this text.
  const std::string firstFile = readFile(file);

  OwnGestureSetting wave = recorded("Wave");
  // An id brought along by the caller must not be used; the store's own choice is returned
  // instead.
  wave.id = "ignored";
  const std::optional<std::string> id = store.addOwnGesture(wave);
  ASSERT_TRUE(id);
  EXPECT_NE(*id, "ignored");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(readFile(file), firstFile) << "written later, on the queue";
  EXPECT_EQ(saves.pendingCount(), 1u);
  const std::optional<std::string> other = store.addOwnGesture(recorded("Call me"));
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *id);
  settle();
  EXPECT_EQ(readFile(file), writeSettings(store.settings()));
  ASSERT_EQ(store.settings().ownGestures.size(), 2u);
  EXPECT_EQ(store.settings().ownGestures[0].id, *id) << "in the order added";

  GestureAction action{ActionKind::command, "", "xdotool key ctrl+z", std::nullopt};
  EXPECT_TRUE(store.renameOwnGesture(*id, "Big wave", "🌊"));
  EXPECT_TRUE(store.replaceOwnTemplates(*id, templates(12, 2.0F)));
  EXPECT_TRUE(store.setOwnGestureAction(*id, action));
  EXPECT_TRUE(store.setOwnGestureEnabled(*id, false));
  // Two additions and four edits make 6: each call is announced once, at once, without waiting for
  // the save.
  EXPECT_EQ(changes, 6);
  const OwnGestureSetting& changed = *store.settings().ownGesture(*id);
  EXPECT_EQ(changed.name, "Big wave");
  EXPECT_EQ(changed.symbol, "🌊");
  EXPECT_EQ(changed.templates, templates(12, 2.0F));
  EXPECT_EQ(changed.action, action);
  EXPECT_FALSE(changed.enabled);
  EXPECT_EQ(store.settings().ownGesture(*other)->name, "Call me") << "the other one untouched";
  // Setting what is already there is no change.
  EXPECT_TRUE(store.setOwnGestureEnabled(*id, false));
  EXPECT_EQ(changes, 6);
  settle();
  EXPECT_EQ(readSettings(readFile(file)), store.settings());

  EXPECT_TRUE(store.removeOwnGesture(*id));
  EXPECT_EQ(store.settings().ownGesture(*id), nullptr);
  EXPECT_EQ(store.settings().ownGestures.size(), 1u);
  EXPECT_TRUE(store.removeOwnGesture(*other));
  // Only the two removals were added to the 6, since setting the same enabled flag again was not
  // announced.
  EXPECT_EQ(changes, 8);
  settle();
  EXPECT_EQ(readFile(file), firstFile) << "with none left, the file is as it was before the first";
}

TEST_F(OwnGestureStoreTest, ChangesThatWouldNotReadBackAreRefused) {
  SettingsStore store(query, file, main, saves);
  const std::string id = store.addOwnGesture(recorded("Wave")).value();
  const Settings before = store.settings();
  int changes = 0;
  // Connected after the first gesture was added, so the count starts at 0 and any refused call
  // that still announced a change would show.
  const dispatch::Subscription counted = store.onChange.connect([&] { ++changes; });

  std::vector<OwnTemplate> nan = templates(3);
  // One bad number in one template is enough to refuse the whole replacement; the good templates
  // around it are not taken over either.
  nan[1].shape.features[7] = std::numeric_limits<float>::quiet_NaN();
  std::vector<OwnTemplate> lateTake = templates(3);
  // Takes count from 0, so kMaxOwnTakes itself is the first value out of range.
  lateTake[2].take = kMaxOwnTakes;
  EXPECT_FALSE(store.renameOwnGesture(id, "", "x"));
  EXPECT_FALSE(store.replaceOwnTemplates(id, templates(kMaxOwnTemplates + 1)));
  EXPECT_FALSE(store.replaceOwnTemplates(id, nan));
  EXPECT_FALSE(store.replaceOwnTemplates(id, lateTake));
  OwnGestureSetting unnamed = recorded("");
  EXPECT_FALSE(store.addOwnGesture(unnamed));
  // An empty id and a well-formed but unknown one are both refused by every call that takes an id.
  // The other arguments are harmless ones, such as an empty template list, which is accepted for a
  // known id below.
  for (const char* unknown : {"", "own-none"}) {
    EXPECT_FALSE(store.renameOwnGesture(unknown, "A", "")) << unknown;
    EXPECT_FALSE(store.replaceOwnTemplates(unknown, {})) << unknown;
    EXPECT_FALSE(store.setOwnGestureAction(unknown, {})) << unknown;
    EXPECT_FALSE(store.setOwnGestureEnabled(unknown, false)) << unknown;
    EXPECT_FALSE(store.removeOwnGesture(unknown)) << unknown;
  }
  EXPECT_EQ(store.settings(), before);
  EXPECT_EQ(changes, 0);

  // Up to the limit, and no further; no two ids alike.
  while (store.settings().ownGestures.size() < kMaxOwnGestures)
    ASSERT_TRUE(store.addOwnGesture(recorded("More")));
  EXPECT_FALSE(store.addOwnGesture(recorded("One too many")));
  // A set drops duplicates, so its size reaches the limit only if all the ids handed out differ.
  std::set<std::string> ids;
  for (const OwnGestureSetting& gesture : store.settings().ownGestures) ids.insert(gesture.id);
  EXPECT_EQ(ids.size(), kMaxOwnGestures);
  EXPECT_TRUE(store.replaceOwnTemplates(id, {})) << "a gesture may be emptied before it is recorded again";
  settle();
  EXPECT_EQ(readSettings(readFile(file)), store.settings());
}

TEST_F(OwnGestureStoreTest, ADamagedEntryAtStartCostsOnlyItsGestureAndIsTold) {
  Settings saved;
  saved.holdTime = 1.2;
  saved.gestures["horns"].enabled = true;
  saved.ownGestures = {recorded("Wave"), recorded("Call me")};
  saved.ownGestures[0].id = "own-a";
  saved.ownGestures[1].id = "own-b";
  std::string text = writeSettings(saved);
  // The second gesture's name made unusable, as a careless hand edit might.
  const auto name = text.find(R"("name": "Call me")");
  ASSERT_NE(name, std::string::npos);
  // 17 is the length of the text replaced, from the quote before name to the one after Call me.
  // The new value is a number, so the file remains valid JSON and only this entry becomes
  // unusable.
  text.replace(name, 17, R"("name": 17)");
  fs::create_directories(file.parent_path());
  writeFile(file, text);
  // The log may already hold this line from before, so the test counts first and later expects one
  // more. The log numbers gestures from 1, while the notice for the same entry has index 1,
  // counted from 0.
  const int logged =
      countOf(logText(), "own gesture 2 (id \"own-b\") in settings.json left out: no usable name");

  SettingsStore store(query, file, main, saves);
  EXPECT_FALSE(store.firstRun());
  EXPECT_EQ(store.fileStatus(), FileStatus{}) << "the file as a whole is fine";
  EXPECT_FALSE(fs::exists(file.parent_path() / "settings.broken.json"));
  EXPECT_EQ(readFile(file), text) << "nothing written at start";
  Settings expected = saved;
  expected.ownGestures.pop_back();
  EXPECT_EQ(store.settings(), expected);
  EXPECT_EQ(store.ownGestureNotices(),
            (std::vector<OwnGestureNotice>{{1, "own-b", "", OwnGestureDamage::badName}}));
  EXPECT_EQ(countOf(logText(), "own gesture 2 (id \"own-b\") in settings.json left out: no usable name"),
            logged + 1);

  // An edit on disk that mends it is read again, and the notice goes.
  int told = 0;
  auto subscription = store.subscribe([&] { ++told; });
  writeFile(file, writeSettings(saved));
  // No file watch runs here, so the test asks for the reload itself.
  store.reloadFromDisk();
  EXPECT_EQ(store.settings(), saved);
  EXPECT_TRUE(store.ownGestureNotices().empty());
  EXPECT_GE(told, 1);

  // The next change writes the file without what was left out.
  writeFile(file, text);
  store.reloadFromDisk();
  EXPECT_EQ(store.ownGestureNotices().size(), 1u);
  // The gesture own-a was recorded as enabled, so this is a real change and queues a save. The
  // save writes the settings in memory, where own-b is missing, and the damaged entry thereby
  // leaves the file for good.
  EXPECT_TRUE(store.setOwnGestureEnabled("own-a", false));
  settle();
  std::vector<OwnGestureNotice> notices;
  const std::optional<Settings> back = readSettings(readFile(file), notices);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ownGestures.size(), 1u);
  EXPECT_TRUE(notices.empty());
}

}  // namespace
}  // namespace gestly::settings
