/*
 * Checks the layer between the settings store, the live status and the settings window: first the
 * free functions that turn state into texts, notices and slider steps, then SettingsModel itself.
 * The function tests are mostly tables of cases compared in one loop. The model tests run on a
 * Rig, which holds a store with a save counter, a live status, and lists of the addresses opened,
 * texts copied, lines logged and poses tested. A write goes through the model or a Binding, and
 * the test then reads the store, the live status or those lists. The counters run on through a
 * test, so a check depends on the calls before it.
 */
#include "ui/settings_model.h"

#include <gtest/gtest.h>

#include <set>

#include "fixed_url_handler_query.h"
#include "ui_fixture.h"

namespace gestly::ui {
namespace {

using settings::ActionKind;
using settings::GestureSetting;
using settings::KeyStroke;
using settings::Settings;
using testing::Rig;

TEST(StatusBlock, FollowsTheCameraStatus) {
  struct Case {
    LiveStatus::Camera camera;
    StatusBlock expected;
  };
  // paused() comes twice: with no text it gets the standard sentence, and with one the given
  // sentence is shown unchanged. Icon and colour are chosen apart: starting shares the active icon
  // with watching, yet is secondary and not green.
  const Case cases[] = {
      {LiveStatus::Camera::watching("HD Webcam C270"),
       {"Watching with HD Webcam C270", StatusIcon::active, StatusColour::green}},
      {LiveStatus::Camera::paused(),
       {"Watching is off. The camera is off.", StatusIcon::paused, StatusColour::secondary}},
      {LiveStatus::Camera::paused("Paused until 14:30. The camera is off."),
       {"Paused until 14:30. The camera is off.", StatusIcon::paused, StatusColour::secondary}},
      {LiveStatus::Camera::noGestures(),
       {"No gestures switched on. The camera is off.", StatusIcon::paused, StatusColour::secondary}},
      {LiveStatus::Camera::screenOff(),
       {"Screen is off. The camera is off.", StatusIcon::asleep, StatusColour::secondary}},
      {LiveStatus::Camera::denied(), {"No camera access", StatusIcon::problem, StatusColour::orange}},
      {LiveStatus::Camera::noCamera(), {"No camera found", StatusIcon::problem, StatusColour::orange}},
      {LiveStatus::Camera::starting(),
       {"Starting the camera\u2026", StatusIcon::active, StatusColour::secondary}},
  };
  // The cases have no name of their own, so the expected text tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(statusBlock(c.camera), c.expected) << c.expected.text;
  EXPECT_EQ(iconName(StatusIcon::problem), "status-problem");
  EXPECT_EQ(iconName(StatusIcon::paused), "status-paused");
}

// The answer comes from the enabled flag and the action kind of a known gesture. The stored key
// stroke decides nothing: a key action with no key gives true, while a URL action that still holds
// key 36 gives false.
TEST(NeedsAccessibility, OnlyASwitchedOnKeyActionCounts) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> change;
    bool expected;
  };
  const Case cases[] = {
      {"defaults: the key gestures are off", [](Settings&) {}, false},
      {"thumbs up on with its Return key", [](Settings& s) { s.gestures["thumbsUp"].enabled = true; }, true},
      {"key kind without a key still counts",
       [](Settings& s) {
         s.gestures["peace"] = {true, {ActionKind::key, "", "", std::nullopt}};
       },
       true},
      {"on, but a URL action holding a key",
       [](Settings& s) {
         s.gestures["horns"] = {true, {ActionKind::url, "x", "", KeyStroke{36, 0, "Return"}}};
       },
       false},
      {"missing entries are off", [](Settings& s) { s.gestures.clear(); }, false},
      {"an unknown key is no gesture",
       [](Settings& s) {
         // The entry would count under a pose's name, being switched on with a key action. Just
         // its unknown name makes the result false, so a stray entry in the file does not make the
         // window ask for key access.
         s.gestures["wave"] = {true, {ActionKind::key, "", "", KeyStroke{36, 0, "Return"}}};
       },
       false},
  };
  for (const Case& c : cases) {
    // A fresh record for each case keeps one change from reaching the next. The cases also lean on
    // the defaults: switching thumbs up on is enough for true because its default action is
    // already a key.
    Settings settings;
    c.change(settings);
    EXPECT_EQ(needsAccessibility(settings), c.expected) << c.name;
  }
}

TEST(Notices, CameraOnlyWhenDeniedAccessibilityOnlyWhenNeededAndMissing) {
  // The first argument is the key access, missing here until setAccessibility(true) below.
  LiveStatus live(false, false);
  Settings settings;
  live.setCamera(LiveStatus::Camera::noCamera());
  EXPECT_FALSE(showsCameraNotice(live));
  live.setCamera(LiveStatus::Camera::denied());
  EXPECT_TRUE(showsCameraNotice(live));

  EXPECT_FALSE(showsAccessibilityNotice(live, settings));  // missing, but no key gesture is on
  // Just the switch is set, as the default action of thumbs down is a key action too.
  settings.gestures["thumbsDown"].enabled = true;
  EXPECT_TRUE(showsAccessibilityNotice(live, settings));
  live.setAccessibility(true);
  EXPECT_FALSE(showsAccessibilityNotice(live, settings));

  EXPECT_EQ(kCameraNotice.button, "Open Camera Settings\u2026");
  // An anchor becomes the part after the # in the help page's address, so the page must carry the
  // same names for the button to land on the right section.
  EXPECT_EQ(kCameraNotice.anchor, "Privacy_Camera");
  EXPECT_EQ(kAccessibilityNotice.anchor, "Privacy_Accessibility");
}

TEST(Notices, NoCameraOnlyWhenTheWatcherFoundNone) {
  LiveStatus live(true, false);
  // Denied is in this list, and the test above checks that noCamera leaves the access notice
  // hidden, so the two camera notices do not show together.
  for (const LiveStatus::Camera& camera :
       {LiveStatus::Camera::starting(), LiveStatus::Camera::denied(), LiveStatus::Camera::paused(),
        LiveStatus::Camera::noGestures(), LiveStatus::Camera::watching("C270")}) {
    live.setCamera(camera);
    EXPECT_FALSE(showsNoCameraNotice(live));
  }
  live.setCamera(LiveStatus::Camera::noCamera());
  EXPECT_TRUE(showsNoCameraNotice(live));
  EXPECT_EQ(kNoCameraNotice.anchor, "No_Camera");
}

TEST(FileNotices, SayWhatHappenedToTheFileInOrder) {
  using settings::FileStatus;
  struct Case {
    const char* name;
    FileStatus status;
    std::vector<std::string> expected;
  };
  // Both shared pieces are joined to other text as they are: this one ends with a blank because a
  // sentence follows, the next starts with a comma because it continues one.
  const std::string defaults = "settings.json could not be read, so Gestly started with defaults. ";
  const std::string kept =
      ", so Gestly kept its settings. The file stays as it is until the next change here.";
  // The status fields are, in order: the file was unreadable at start, where it was moved to, why
  // an outside edit could not be read, and why saving failed. In the last two an empty string
  // still means that it happened, just without a reason, so the sentence drops its colon or
  // brackets; nullopt means that it did not happen.
  const Case cases[] = {
      {"all well", {}, {}},
      {"save failed",
       {false, std::nullopt, std::nullopt, "No space left on device"},
       {"Your settings could not be saved: No space left on device. Changes last until Gestly quits."}},
      {"save failed without a reason: no dangling colon",
       {false, std::nullopt, std::nullopt, ""},
       {"Your settings could not be saved. Changes last until Gestly quits."}},
      {"broken at start and moved",
       {true, "/home/ann/.config/Gestly/settings.broken.json", std::nullopt, std::nullopt},
       {defaults + "The old file was kept as /home/ann/.config/Gestly/settings.broken.json."}},
      {"broken at start, could not be moved",
       {true, std::nullopt, std::nullopt, std::nullopt},
       {defaults + "The old file could not be moved aside; the next change replaces it."}},
      {"unreadable edit",
       {false, std::nullopt, "settings.json is not a JSON object", std::nullopt},
       {"settings.json was changed outside Gestly and could not be read (settings.json is not a JSON "
        "object)" +
        kept}},
      {"all three, the save failure first",
       {true, "/x/settings.broken.json", "", "Permission denied"},
       {"Your settings could not be saved: Permission denied. Changes last until Gestly quits.",
        defaults + "The old file was kept as /x/settings.broken.json.",
        "settings.json was changed outside Gestly and could not be read" + kept}},
  };
  // Comparing whole vectors checks the number and the order of the notices as well as their words.
  for (const Case& c : cases) EXPECT_EQ(fileNotices(c.status), c.expected) << c.name;
}

TEST(FileNotices, AnOwnGestureLeftOutIsNamedWithWhyAndEveryDamageHasItsOwnWords) {
  using settings::OwnGestureDamage;
  using settings::OwnGestureNotice;
  struct Case {
    OwnGestureNotice notice;
    std::string expected;
  };
  // The first field is a position counted from zero, so 0 reads as "number 1". A gesture with a
  // name is called by it instead, and damage to the list as a whole has no position at all.
  const Case cases[] = {
      {{2, "own-1", "Pinch", OwnGestureDamage::nonFinite},
       "Your gesture “Pinch” was left out: its recording in settings.json is damaged. Add it again to use "
       "it."},
      {{0, "", "", OwnGestureDamage::notAnObject},
       "Your gesture number 1 was left out: its entry in settings.json is not readable."},
      {{30, "own-31", "Wave", OwnGestureDamage::tooManyGestures},
       "Your gesture “Wave” was left out: Gestly keeps at most 24 gestures of your own."},
      {{std::nullopt, "", "", OwnGestureDamage::notAList},
       "Your own gestures in settings.json could not be read, so all of them were left out."},
  };
  for (const Case& c : cases) EXPECT_EQ(ownGestureNoticeText(c.notice), c.expected);
  // A set drops equal strings, so eight kinds of damage leave eight entries just when no two share
  // a wording. Position, id and name stay the same in the loop, so a difference can come from the
  // damage alone.
  std::set<std::string> texts;
  for (const auto damage :
       {OwnGestureDamage::notAnObject, OwnGestureDamage::badId, OwnGestureDamage::duplicateId,
        OwnGestureDamage::badName, OwnGestureDamage::badTemplates, OwnGestureDamage::tooManyTemplates,
        OwnGestureDamage::tooManyGestures, OwnGestureDamage::notAList}) {
    texts.insert(ownGestureNoticeText({3, "x", "X", damage}));
  }
  EXPECT_EQ(texts.size(), 8U) << "a damage worded like another";
}

TEST(FileNotices, FollowTheRealStore) {
  gestly::testing::TempDir dir;
  // Points the state folder into the temporary one, so that what is written there during the test
  // stays out of the user's own.
  gestly::testing::ScopedEnv state{"XDG_STATE_HOME", (dir / "state").string()};
  settings::FixedUrlHandlerQuery query{true};
  LiveStatus live(true, false);
  {
    // A broken file is moved aside and the notice names where it went.
    std::filesystem::create_directories(dir / "good");
    // The list is never closed, so this fails as JSON and not merely as the wrong kind of value.
    gestly::testing::writeFile(dir / "good" / "settings.json", "[1, 2");
    settings::SettingsStore store(query, dir / "good" / "settings.json");
    SettingsModel model(store, live, {}, {});
    const std::vector<std::string> notices = model.fileNotices();
    ASSERT_EQ(notices.size(), 1u);
    // The search includes the full stop after the path, so a file kept under a longer name would
    // not pass.
    EXPECT_NE(notices[0].find("kept as " + (dir / "good" / "settings.broken.json").string() + "."),
              std::string::npos)
        << notices[0];
    EXPECT_TRUE(std::filesystem::exists(dir / "good" / "settings.broken.json"));
  }
  {
    // The folder cannot be made (a file stands in its way): the save fails and the notice says why.
    gestly::testing::writeFile(dir / "blocker", "");
    // A folder cannot be made below a plain file, whatever rights the test runs with, which a
    // read-only folder would not ensure for root. No setting is changed here: opening a store that
    // has no file yet is enough to bring the failed save.
    settings::SettingsStore store(query, dir / "blocker" / "Gestly" / "settings.json");
    SettingsModel model(store, live, {}, {});
    const std::vector<std::string> notices = model.fileNotices();
    ASSERT_EQ(notices.size(), 1u);
    // rfind with position 0 looks at the start of the string alone, so this means "begins with".
    // The path and the system's reason come after it and vary, so the test pins the beginning and
    // the closing sentence.
    EXPECT_EQ(notices[0].rfind("Your settings could not be saved: cannot create folder ", 0), 0u)
        << notices[0];
    EXPECT_NE(notices[0].find(". Changes last until Gestly quits."), std::string::npos);
  }
}

TEST(HoldTime, TenthsFromPointThreeToOnePointFive) {
  // A step is a tenth of a second, so the range runs from step 3 to step 15. The doubles are
  // compared exactly on purpose: 3 / 10.0 equals 0.3, but 3 * 0.1 gives 0.30000000000000004 and
  // would fail here.
  EXPECT_EQ(holdTimeFromStep(kHoldTimeFirstStep), 0.3);
  EXPECT_EQ(holdTimeFromStep(kHoldTimeLastStep), 1.5);
  // Every position gives the same double as the decimal written in the file, so a round trip is exact.
  for (int step = kHoldTimeFirstStep; step <= kHoldTimeLastStep; ++step) {
    EXPECT_EQ(holdTimeStep(holdTimeFromStep(step)), step);
    const double value = holdTimeFromStep(step);
    // stod stops at the blank before the unit, so the text can be read back without cutting it.
    EXPECT_EQ(std::stod(holdTimeText(value)), value) << step;  // "0.7 s" reads back as the same double
  }
  // Steps outside the range are held at its ends: 2 gives the value of step 3, and 16 that of step
  // 15.
  EXPECT_EQ(holdTimeFromStep(2), 0.3);
  EXPECT_EQ(holdTimeFromStep(16), 1.5);
  // 0.55 is five and a half tenths and goes up to 6; cutting off the fraction would give 5.
  EXPECT_EQ(holdTimeStep(0.55), 6);  // a hand-edited value shows at the nearest tenth
  EXPECT_EQ(holdTimeText(0.6), "0.6 s");
  EXPECT_EQ(holdTimeText(1.5), "1.5 s");
  EXPECT_EQ(holdTimeText(0.3), "0.3 s");
}

TEST(CameraChoices, AutomaticFirstThenCamerasByNameStandingForTheirIds) {
  const std::vector<CameraChoice> choices =
      cameraChoices({{"usb-046d-c270", "HD Webcam C270"}, {"v4l2:/dev/video2", "Integrated"}});
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[0], (CameraChoice{"Automatic", std::nullopt}));
  EXPECT_EQ(choices[1], (CameraChoice{"HD Webcam C270", "usb-046d-c270"}));
  EXPECT_EQ(choices[2], (CameraChoice{"Integrated", "v4l2:/dev/video2"}));
  // chosenCamera answers with a position in the list. No camera id matches the first entry, whose
  // id is empty as well.
  EXPECT_EQ(chosenCamera(choices, std::nullopt), 0u);
  EXPECT_EQ(chosenCamera(choices, "v4l2:/dev/video2"), 2u);
  EXPECT_EQ(chosenCamera(choices, "HD Webcam C270"), std::nullopt);  // names are not ids
  // An id that is not in the list gives no position instead of falling back to Automatic, so the
  // caller can tell a missing camera from a free choice.
  EXPECT_EQ(chosenCamera(choices, "unplugged"), std::nullopt);
}

TEST(Texts, VersionAndHelpAddresses) {
  EXPECT_EQ(versionText("0.1.0"), "Gestly 0.1.0");
  EXPECT_EQ(versionText(""), "Gestly ");
  // The third slash is the one that starts the absolute path.
  EXPECT_EQ(helpPageUrl("/usr/share/gestly/help/index.html", "Privacy_Camera"),
            "file:///usr/share/gestly/help/index.html#Privacy_Camera");
  // A folder name with blanks or '#' must not cut the address short.
  EXPECT_EQ(helpPageUrl("/home/a b/#x/index.html", "Privacy_Accessibility"),
            "file:///home/a%20b/%23x/index.html#Privacy_Accessibility");
}

// GoogleTest builds this fixture anew for each test, so a test starts with its own store and with
// no saves counted.
class SettingsModelTest : public ::testing::Test {
 protected:
  // The rig must stand before the model: members are built in this order and destroyed in reverse,
  // and the model is built from the rig's store and live status.
  Rig rig;
  SettingsModel model{*rig.store, rig.live, rig.test(), rig.services()};
};

TEST_F(SettingsModelTest, EachControlWriteThatChangesTheRecordSavesOnce) {
  // Gives chooseCamera(1) something to choose: position 0 is Automatic, position 1 this camera.
  rig.live.setCameras({{"usb-046d-c270", "HD Webcam C270"}});
  struct Case {
    const char* name;
    std::function<void()> write;
    std::function<bool(const Settings&)> written;
  };
  // The cases run on one store, so their order matters. "automatic camera" follows "camera by id"
  // so that there is an id to clear; with none set, the write would change nothing and the save
  // count would not rise.
  const Case cases[] = {
      {"watching off", [&] { model.setWatching(false); }, [](const Settings& s) { return !s.watching; }},
      {"hold time 0.9", [&] { model.setHoldTimeStep(9); },
       [](const Settings& s) { return s.holdTime == 0.9; }},
      {"camera by id", [&] { model.chooseCamera(1); },
       [](const Settings& s) { return s.cameraID == std::optional<std::string>("usb-046d-c270"); }},
      {"automatic camera", [&] { model.chooseCamera(0); }, [](const Settings& s) { return !s.cameraID; }},
      {"sound off", [&] { model.setSound(false); }, [](const Settings& s) { return !s.sound; }},
      {"panel off", [&] { model.setHud(false); }, [](const Settings& s) { return !s.hud; }},
      {"a gesture's entry",
       [&] {
         model.binding(Pose::peace).set({true, {ActionKind::command, "", "make", std::nullopt}});
       },
       [](const Settings& s) { return s[Pose::peace].enabled && s[Pose::peace].action.command == "make"; }},
  };
  for (const Case& c : cases) {
    const int before = rig.saves;
    c.write();
    EXPECT_EQ(rig.saves, before + 1) << c.name;
    EXPECT_TRUE(c.written(rig.store->settings())) << c.name;
    // What was saved is what the store holds: a fresh store reads the same record back.
    settings::SettingsStore reread(rig.query, rig.store->file());
    EXPECT_EQ(reread.settings(), rig.store->settings()) << c.name;
    // The same write again leaves the record as it was and saves nothing.
    c.write();
    EXPECT_EQ(rig.saves, before + 1) << c.name << " again";
  }
}

TEST_F(SettingsModelTest, AnOwnGesturesBindingWritesItsEntryOnceAndNothingAfterItHasGone) {
  // Three takes with two shapes each. The last shape of the last take is marked with 0.5 so that
  // it can be found again in the stored list.
  std::vector<std::vector<recognition::OwnShape>> takes(3, std::vector<recognition::OwnShape>(2));
  takes[2][1].features.fill(0.5F);
  const std::optional<std::string> id = model.addOwnGesture("Pinch", "🤏", takes);
  ASSERT_TRUE(id);
  // This points into the store's record, so it is read before the later writes and not after them.
  const settings::OwnGestureSetting* stored = rig.store->settings().ownGesture(*id);
  // The takes are laid end to end: 3 times 2 gives 6 templates, and shape 1 of take 2 lands at 2 *
  // 2 + 1 = 5, with its take number kept beside it.
  ASSERT_EQ(stored->templates.size(), 6U);
  EXPECT_EQ(stored->templates[5].take, 2);
  EXPECT_EQ(stored->templates[5].shape.features[0], 0.5F);
  ASSERT_EQ(model.knownGestures().size(), 1U);
  // With an id given, that gesture is left out of the list, and here it was the only one.
  EXPECT_TRUE(model.knownGestures(*id).empty());

  Binding<GestureSetting> own = model.ownBinding(*id);
  const int saves = rig.saves;
  own.set({true, {}});
  own.set({true, {ActionKind::command, "", "make", std::nullopt}});
  EXPECT_EQ(rig.saves, saves + 2) << "one save per edit";
  EXPECT_EQ(own.get(), (GestureSetting{true, {ActionKind::command, "", "make", std::nullopt}}));
  EXPECT_EQ(rig.store->settings()[Pose::peace], GestureSetting{}) << "the poses are left alone";

  ASSERT_TRUE(model.removeOwnGesture(*id));
  // The binding outlives the entry it was made for. A write through it must not bring the removed
  // gesture back, and a read gives the default setting.
  own.set({true, {}});
  EXPECT_TRUE(rig.store->settings().ownGestures.empty());
  EXPECT_EQ(own.get(), GestureSetting{});
}

TEST_F(SettingsModelTest, BindingStoresACompleteEntryForAPoseWithoutOne) {
  Settings without = rig.store->settings();
  // Takes the entry out of the record altogether, which is different from an entry that is
  // switched off.
  without.gestures.erase("horns");
  rig.store->setSettings(without);
  const Binding<GestureSetting> horns = model.binding(Pose::horns);
  EXPECT_EQ(horns.get(), GestureSetting{});  // the fallback: off, empty URL action

  // get() hands out a value, so the change below reaches the store with set() and not before. The
  // binding can be const because set() writes to the store and not to the binding.
  GestureSetting on = horns.get();
  on.enabled = true;
  horns.set(on);
  ASSERT_EQ(rig.store->settings().gestures.count("horns"), 1u);
  EXPECT_EQ(rig.store->settings().gestures.at("horns"), (GestureSetting{true, {}}));
  // Only that entry changed.
  Settings expected = without;
  // The expected record is built from the one without the entry and compared whole, so a change to
  // any other setting would show.
  expected.gestures["horns"] = {true, {}};
  EXPECT_EQ(rig.store->settings(), expected);
}

TEST_F(SettingsModelTest, BindingPartsReplaceOneFieldAndKeepTheOthers) {
  const Binding<GestureSetting> thumbsUp = model.binding(Pose::thumbsUp);
  // part() narrows a binding to one member, here twice: from the entry to its action, then to the
  // action's key. Setting the innermost part writes the entry back with its other fields as they
  // were.
  const Binding<std::optional<KeyStroke>> key =
      thumbsUp.part(&GestureSetting::action).part(&settings::GestureAction::key);
  EXPECT_EQ(key.get(), (KeyStroke{36, 0, "Return"}));
  key.set(KeyStroke{53, settings::kShiftMask, "⇧Esc"});
  const GestureSetting after = rig.store->settings()[Pose::thumbsUp];
  EXPECT_EQ(after.action.key, (KeyStroke{53, settings::kShiftMask, "⇧Esc"}));
  EXPECT_EQ(after.action.kind, ActionKind::key);
  EXPECT_FALSE(after.enabled);
  // Two levels of parts still make a single write to the store, hence one save.
  EXPECT_EQ(rig.saves, 1);
}

TEST_F(SettingsModelTest, LiveSwitchesWriteTheLiveStatusNotTheFile) {
  rig.live.setWelcome(true);
  rig.live.setPractice(true);
  int practiceHooks = 0;
  // Connected after practice mode was switched on above, so the one call counted below comes from
  // switching it off.
  const dispatch::Subscription heard24 = rig.live.onPracticeChange.connect([&] { ++practiceHooks; });
  model.getStarted();
  EXPECT_FALSE(rig.live.welcome());
  EXPECT_TRUE(rig.live.practice());  // "Get Started" leaves practice mode as it is
  model.setPractice(false);
  EXPECT_FALSE(rig.live.practice());
  EXPECT_EQ(practiceHooks, 1);
  // The welcome and practice mode live in the live status alone, so none of these calls touches
  // the file.
  EXPECT_EQ(rig.saves, 0);
}

TEST_F(SettingsModelTest, OpenAtLoginShowsTheRealStateAndLogsAFailure) {
  model.setOpenAtLogin(true);
  EXPECT_TRUE(rig.loginItem.enabled);
  EXPECT_TRUE(rig.live.openAtLogin());
  EXPECT_TRUE(rig.logLines.empty());

  rig.loginItem.fails = true;
  model.setOpenAtLogin(false);
  // The flag is read back from the login item after the attempt, not taken from the request: false
  // was asked for, the item stayed on, so the switch must show on again.
  EXPECT_TRUE(rig.live.openAtLogin());  // back to what the login item really is
  ASSERT_EQ(rig.logLines.size(), 1u);
  EXPECT_EQ(rig.logLines[0].rfind("could not change open at login: ", 0), 0u) << rig.logLines[0];
  EXPECT_EQ(rig.saves, 0);
}

TEST_F(SettingsModelTest, TickRereadsKeyAccessAndCameras) {
  int announced = 0;
  model.observe([&] { ++announced; });
  rig.accessibility = false;
  rig.cameras = {{"a", "Camera A"}};
  model.tick();
  EXPECT_FALSE(rig.live.accessibility());
  EXPECT_EQ(rig.live.cameras(), rig.cameras);
  // One announcement for the key access and one for the camera list, since both were given new
  // values before the tick.
  EXPECT_EQ(announced, 2);
  const bool loginBefore = rig.live.openAtLogin();
  // Turned to the opposite of the flag, so that a tick which did read the login item would be
  // noticed.
  rig.loginItem.enabled = !loginBefore;
  model.tick();
  EXPECT_EQ(rig.live.openAtLogin(), loginBefore);  // the tick leaves the login flag alone
}

TEST_F(SettingsModelTest, ObserversHearTheStoreAndTheLiveStatusUntilTheModelGoes) {
  int announced = 0;
  {
    // The store and the live status outlive this second model. It must stop listening when it is
    // destroyed, or the setSeeing call after the block would still raise the count.
    SettingsModel second(*rig.store, rig.live, {}, {});
    second.observe([&] { ++announced; });
    rig.live.setSeeing("No hand in view");
    rig.store->setSettings(rig.store->settings());  // announced even when nothing changes
    EXPECT_EQ(announced, 2);
  }
  rig.live.setSeeing("");
  EXPECT_EQ(announced, 2);
}

TEST_F(SettingsModelTest, LinksOpenTheHelpAnchorsTheLogAndTheWebsite) {
  model.openHelp(kCameraNotice.anchor);
  model.openHelp(kAccessibilityNotice.anchor);
  // No message means that the log was opened and the user need not be told anything.
  EXPECT_EQ(model.showLog(), std::nullopt);
  model.openWebsite();
  const std::string help = "file://" + (rig.dir / "help" / "index.html").string();
  ASSERT_EQ(rig.opened.size(), 4u);
  EXPECT_EQ(rig.opened[0], help + "#Privacy_Camera");
  EXPECT_EQ(rig.opened[1], help + "#Privacy_Accessibility");
  EXPECT_EQ(rig.opened[2], "file://" + (rig.dir / "state" / "Gestly" / "gestly.log").string());
  EXPECT_EQ(rig.opened[3], kWebAddress);
  model.test(Pose::horns);
  EXPECT_EQ(rig.tested, std::vector<Pose>{Pose::horns});
  model.openHelpPage();
  // Without an anchor the address ends at the file name, with no # after it.
  EXPECT_EQ(rig.opened.back(), help);
}

TEST_F(SettingsModelTest, ShowLogFallsBackToTheFolderThenToTheClipboard) {
  const std::filesystem::path log = rig.dir / "state" / "Gestly" / "gestly.log";
  const std::string folder = "file://" + log.parent_path().string();

  // The number of openings that fail before one works. A failed attempt is recorded too, so the
  // list holds two addresses: the log and then its folder.
  rig.openFailures = 1;  // nothing opens text files, but a file manager opens the folder
  EXPECT_EQ(model.showLog(), std::nullopt);
  ASSERT_EQ(rig.opened.size(), 2u);
  EXPECT_EQ(rig.opened[1], folder);
  EXPECT_TRUE(rig.copied.empty());

  // The list keeps growing, so it is emptied to count the second round by itself.
  rig.opened.clear();
  rig.openFailures = 2;  // nothing opens either
  const std::optional<std::string> message = model.showLog();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(rig.opened.size(), 2u);
  EXPECT_EQ(rig.copied, std::vector<std::string>{log.string()});
  EXPECT_NE(message->find(log.string()), std::string::npos) << *message;
  ASSERT_FALSE(rig.logLines.empty());
  EXPECT_EQ(rig.logLines.back(), "could not open the log or its folder; copied its path to the clipboard");
}

TEST_F(SettingsModelTest, TheKeyNoticeNamesTheSessionsKeyPathAndItsButtonAsksWhereTheDesktopCan) {
  // Nothing known about the session: the general notice, and the button opens the help page.
  EXPECT_EQ(model.accessibilityNoticeText(), kAccessibilityNotice.message);
  model.allowKeyAccess();
  ASSERT_EQ(rig.opened.size(), 1u);
  EXPECT_NE(rig.opened[0].find("#Privacy_Accessibility"), std::string::npos) << rig.opened[0];

  // The portal's session: the platform's sentence, and the button asks the desktop, opening nothing.
  SettingsServices services = rig.services();
  // The services are handed over when a model is built, so this case needs a second model. A key
  // path given there takes the place of the general notice text.
  services.keyPath = "Keys are sent through the remote desktop portal of GNOME.";
  int asked = 0;
  services.requestKeyAccess = [&] { ++asked; };
  SettingsModel portal{*rig.store, rig.live, rig.test(), services};
  EXPECT_EQ(portal.accessibilityNoticeText(), services.keyPath);
  portal.allowKeyAccess();
  EXPECT_EQ(asked, 1);
  // Still the one address from the first model: asking the desktop replaces opening the help page
  // and does not come on top of it.
  EXPECT_EQ(rig.opened.size(), 1u);
}

TEST_F(SettingsModelTest, WithoutATrayTheWelcomeSaysHowToGetTheWindowBack) {
  // The fixture's model is used as it is, with no answer about the tray set here, unlike the two
  // models in the loop below.
  EXPECT_NE(model.welcomeIntro().find("system tray: its icon is a hand"), std::string::npos)
      << "no answer about the tray counts as a tray";
  for (const bool tray : {true, false}) {
    SettingsServices services = rig.services();
    services.trayAvailable = [tray] { return tray; };
    const SettingsModel withOrWithout{*rig.store, rig.live, rig.test(), services};
    const std::string intro = withOrWithout.welcomeIntro();
    // The two sentences exclude each other. Comparing "found" with the tray flag checks both that
    // the right one is there and that the other is absent.
    EXPECT_EQ(intro.find("launch Gestly again from the app menu or a terminal") != std::string::npos, !tray)
        << intro;
    EXPECT_EQ(intro.find("its icon is a hand") != std::string::npos, tray) << intro;
  }
}

}  // namespace
}  // namespace gestly::ui
