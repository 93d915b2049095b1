/*
 * Drives an AppDelegate from outside through fakes and checks what it asks of the camera watcher
 * and shows in the tray, HUD, settings window, log and fire history. A test saves a settings file
 * if it needs one, calls start(), then plays the outside world by notifying the fakes' signals,
 * invoking the tray or window callbacks and finishing pending actions. Time is simulated: one
 * manual clock sits under the manual queue, so posted work and timers run when a test says so.
 * State is read back from the fakes' recorded fields, the delegate's accessors and the file on
 * disk.
 */
#include "app/app_delegate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dispatch/clock.h"
#include "dispatch/manual_queue.h"
#include "fakes.h"
#include "fixed_url_handler_query.h"
#include "settings/settings_json.h"
#include "support.h"

namespace gestly::app {
namespace {

using namespace fakes;
using Kind = LiveStatus::Camera::Kind;
using settings::Settings;

// A set, because the poses in a watch request are compared as a set and their order plays no part.
const std::set<Pose> kAllPoses(recognition::allPoses.begin(), recognition::allPoses.end());

Settings withGestures(std::set<Pose> enabled) {
  Settings s;
  s.gestures = Settings::defaultGestures();
  for (Pose pose : recognition::allPoses) {
    auto& entry = s.gestures[std::string(recognition::rawValue(pose))];
    entry.enabled = enabled.count(pose) > 0;
    entry.action.kind = settings::ActionKind::url;
    entry.action.url = "https://example.org/" + std::string(recognition::rawValue(pose));
  }
  return s;
}

// A recorded own gesture with a URL action of its own.
settings::OwnGestureSetting recordedOwn(std::string id, std::string name, bool enabled, float shape = 0.1F) {
  // The action's kind stays at its default, and the log lines expected below show that this
  // default opens the URL. An empty id is passed where the store is to hand out one itself.
  settings::OwnGestureSetting own;
  own.id = std::move(id);
  own.name = std::move(name);
  own.symbol = "\U0001F44B";
  own.enabled = enabled;
  own.action.url = "https://example.org/" + own.name;
  for (std::uint8_t take = 0; take < 3; ++take) {
    settings::OwnTemplate t;
    // The three takes differ from one another: with shape 0.1 their features are filled with 0.1,
    // 0.2 and 0.3. Another shape gives other templates, which is how a re-recording is played.
    t.shape.features.fill(shape * static_cast<float>(take + 1));
    t.take = take;
    own.templates.push_back(t);
  }
  return own;
}

// The fixture owns the fakes and lends them to the delegate by reference or pointer. Members are
// destroyed in reverse order of declaration, so app has to stay last: it then goes before the
// store, the queue, the sight feed and the fakes it was given.
class AppDelegateTest : public ::testing::Test {
 protected:
  // Has to run before start(), where the store is built on the file. A test that skips it begins
  // without a file, and that is what makes a first run.
  void saveSettings(const Settings& s) {
    std::filesystem::create_directories(file.parent_path());
    testing::writeFile(file, settings::writeSettings(s));
  }

  // Starts up; unless told otherwise the camera permission is granted straight away, as on Linux.
  void start(bool hasTray = true, bool answer = true) {
    // Built here and not with the other members, so that it sees the file and the query as the
    // test has prepared them.
    store = std::make_unique<settings::SettingsStore>(query, file);
    watcher->list = {{"cam-1", "Cam One"}};
    tray->hasTray = hasTray;
    loginItem->enabled = true;
    // The values are matched to the members of AppParts by position, so a new or moved member
    // there has to be followed here. The lambdas capture this and read the fixture's fields at the
    // moment they are called.
    AppParts parts{*store,
                   *watcher,
                   *hud,
                   *tray,
                   *actions,
                   *permission,
                   *session,
                   *loginItem,
                   [this] { return accessible; },
                   [] { return std::string("9:41 AM"); },
                   [this](std::string line) { logLines.push_back(std::move(line)); },
                   [this] { ++quits; },
                   [this](ui::SettingsWindowParts wp) {
                     // Runs when the delegate first needs a window. The raw pointer is taken
                     // before the return hands ownership over, so window is usable only as long as
                     // the new owner keeps the object.
                     ++windowsMade;
                     auto made = std::make_unique<FakeWindow>(std::move(wp));
                     window = made.get();
                     return made;
                   }};
    parts.sights = &sights;
    // The two time texts are easy to compute by hand. The first gives T and the seconds, the
    // second gives a day word from 86,400 on: 1000 becomes T1000 with no day, 90100 becomes T90100
    // with tomorrow.
    parts.control = ControlParts{
        &clock, notifier, cameraUsers, [](std::int64_t when) { return "T" + std::to_string(when); },
        [](std::int64_t when) { return when >= 86'400 ? std::string("tomorrow") : ""; }};
    app = std::make_unique<AppDelegate>(queue, std::move(parts));
    app->start();
    // With answer set to false the permission question stays open, so a test can look at the state
    // before any answer and then give one itself.
    if (answer) answerPermission(true);
  }

  // The camera permission answer arrives on another thread and hops to the main queue.
  void answerPermission(bool granted) {
    // This alone changes nothing in the delegate: the answer is posted to the queue and takes
    // effect in runPending() on the next line.
    permission->answer(granted);
    queue.runPending();
  }

  // Plays the watcher's report that a camera is running. It does not check that the delegate had
  // asked for one.
  void startWatching(const std::string& name = "Cam One") {
    watcher->onState.notify(camera::State::watching(name));
  }

  // Comes before file, whose path is built from it.
  testing::TempDir dir;
  // The Gestly folder does not exist until saveSettings() makes it, so a first run also covers
  // creating the folder.
  std::filesystem::path file = dir / "Gestly/settings.json";
  settings::FixedUrlHandlerQuery query{true};
  // Starts at 100 seconds, and the expected times count from there: a pause of 900 seconds ends at
  // T1000.
  dispatch::ManualClock clock{100.0};
  // Uses the clock above, so it has to be declared after it. Advancing the queue runs timers that
  // have come due, while advancing the clock alone lets time pass without running them.
  dispatch::ManualQueue queue{clock};
  // The pieces the delegate borrows; they outlive it, as in the program.
  std::unique_ptr<settings::SettingsStore> store;
  std::unique_ptr<FakeWatcher> ownWatcher = std::make_unique<FakeWatcher>();
  std::unique_ptr<FakeFeedback> ownHud = std::make_unique<FakeFeedback>();
  std::unique_ptr<FakeTray> ownTray = std::make_unique<FakeTray>();
  std::unique_ptr<FakeActions> ownActions = std::make_unique<FakeActions>();
  std::unique_ptr<FakePermission> ownPermission = std::make_unique<FakePermission>();
  std::unique_ptr<FakeSession> ownSession = std::make_unique<FakeSession>();
  std::unique_ptr<FakeLoginItem> ownLoginItem = std::make_unique<FakeLoginItem>();
  std::unique_ptr<FakeNotifier> ownNotifier = std::make_unique<FakeNotifier>();
  std::unique_ptr<FakeDeviceUsers> ownCameraUsers = std::make_unique<FakeDeviceUsers>();
  // Shortcuts to the fakes' own fields and signals. They are initialised from the owners above and
  // have to stay below them, since members are initialised in order of declaration.
  FakeWatcher* watcher = ownWatcher.get();
  FakeFeedback* hud = ownHud.get();
  FakeTray* tray = ownTray.get();
  FakeActions* actions = ownActions.get();
  FakePermission* permission = ownPermission.get();
  FakeSession* session = ownSession.get();
  FakeLoginItem* loginItem = ownLoginItem.get();
  FakeNotifier* notifier = ownNotifier.get();
  FakeDeviceUsers* cameraUsers = ownCameraUsers.get();
  // Null until the factory has run, which is how the tests tell that no window was opened.
  FakeWindow* window = nullptr;
  int windowsMade = 0;
  int quits = 0;
  // Read through a lambda whenever the delegate asks, so a test can change it after start().
  bool accessible = false;
  std::vector<std::string> logLines;
  // The delegate gets a pointer to this through the optional sights part; recorders subscribe
  // through the feed it hands out.
  SightFeed sights;
  std::unique_ptr<AppDelegate> app;
};

TEST_F(AppDelegateTest, FirstRunOpensSettingsInPracticeWithEveryPoseWanted) {
  start(true, /*answer=*/false);  // the first run wants the camera before the permission answer
  EXPECT_TRUE(app->store().firstRun());
  EXPECT_TRUE(std::filesystem::exists(file));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(app->live().welcome());
  EXPECT_TRUE(app->live().practice());
  EXPECT_TRUE(tray->practiceChecked);
  EXPECT_TRUE(tray->watchingChecked);
  EXPECT_TRUE(session->started);
  EXPECT_EQ(tray->builds, 1);

  const camera::WatchRequest& config = watcher->last();
  EXPECT_TRUE(config.wanted);
  // Practice widens the request to all poses, whichever of them the settings have enabled.
  EXPECT_EQ(config.poses, kAllPoses);
  EXPECT_TRUE(config.reportSight);
  EXPECT_EQ(config.holdTime, 0.5);

  // The window was refreshed with what the system says right now.
  EXPECT_EQ(app->live().cameras(), (std::vector<camera::CameraInfo>{{"cam-1", "Cam One"}}));
  EXPECT_TRUE(app->live().openAtLogin());
  // The watcher has reported nothing yet. Starting follows from the camera being wanted without a
  // report, not from a message of its own.
  EXPECT_EQ(app->live().camera(), LiveStatus::Camera::starting());
  EXPECT_EQ(tray->symbol, Symbol::practice);
  EXPECT_EQ(tray->line, "No gesture yet");
}

// With no gesture enabled the open window is the single reason to run the camera, so the request
// must follow its opening and closing. The pose list stays empty meanwhile, as the window wants
// sights and not triggers.
TEST_F(AppDelegateTest, OpenWindowAloneKeepsTheCameraWantedUntilItCloses) {
  saveSettings(withGestures({}));
  start();
  EXPECT_FALSE(app->store().firstRun());
  EXPECT_EQ(window, nullptr);
  EXPECT_FALSE(watcher->last().wanted);
  EXPECT_EQ(app->live().camera(), LiveStatus::Camera::noGestures());
  EXPECT_EQ(tray->line, "No gestures switched on");
  EXPECT_EQ(tray->symbol, Symbol::off);

  app->openSettings();
  EXPECT_TRUE(watcher->last().wanted);
  EXPECT_TRUE(watcher->last().poses.empty());
  EXPECT_TRUE(watcher->last().reportSight);
  EXPECT_EQ(app->live().camera(), LiveStatus::Camera::starting());
  EXPECT_EQ(tray->line, "No gesture yet");

  // The number of requests sent so far, to show that close() by itself sends no new one.
  const auto before = watcher->configs.size();
  window->close();
  EXPECT_EQ(watcher->configs.size(), before);  // decided only once the close has finished
  queue.runPending();
  EXPECT_FALSE(watcher->last().wanted);
  EXPECT_FALSE(watcher->last().reportSight);

  // Re-opening reuses the same window.
  EXPECT_FALSE(app->reopen());
  EXPECT_EQ(windowsMade, 1);
  // Presented once by openSettings() and once by reopen(), on the one window that was made.
  EXPECT_EQ(window->presented, 2);
  EXPECT_TRUE(watcher->last().wanted);
}

TEST_F(AppDelegateTest, WatchingSwitchedOffSavesAndStopsTheCamera) {
  saveSettings(withGestures({Pose::thumbsUp}));
  start();
  EXPECT_TRUE(watcher->last().wanted);
  EXPECT_EQ(watcher->last().poses, std::set<Pose>{Pose::thumbsUp});

  tray->actions.toggleWatching();
  EXPECT_FALSE(app->store().settings().watching);
  // Read back from disk, so the switch is shown to be written and not merely held in memory.
  EXPECT_FALSE(settings::readSettings(testing::readFile(file))->watching);
  EXPECT_FALSE(watcher->last().wanted);
  EXPECT_FALSE(tray->watchingChecked);
  EXPECT_EQ(app->live().camera(), LiveStatus::Camera::paused());
  EXPECT_EQ(tray->symbol, Symbol::off);
  EXPECT_EQ(tray->line, "No gesture yet");

  app->openSettings();
  // The open window and practice would each want the camera by themselves. Both are still on when
  // watching returns, so the request comes back without any further step.
  tray->actions.togglePractice();
  EXPECT_FALSE(watcher->last().wanted);  // watching off wins over everything
  tray->actions.toggleWatching();
  EXPECT_TRUE(watcher->last().wanted);
}

TEST_F(AppDelegateTest, SleepStopsTheCameraAndOneWakeStartsItAgain) {
  saveSettings(withGestures({Pose::horns}));
  start();
  startWatching();
  session->onSlept.notify();
  // Sleep is a state and not a count. If the two reports were added up, the single wake below
  // would leave the camera off.
  session->onSlept.notify();
  EXPECT_FALSE(app->suspensions().screenAwake());
  EXPECT_FALSE(watcher->last().wanted);
  EXPECT_EQ(app->live().camera(), LiveStatus::Camera::screenOff());
  // The icon stays as it is while the screen sleeps, unlike for a pause or with watching switched
  // off, where it turns to off.
  EXPECT_EQ(tray->symbol, Symbol::watching);
  watcher->onState.notify(camera::State::off());
  session->onWoke.notify();
  EXPECT_TRUE(watcher->last().wanted);
  // The off report arrived during the sleep and the watcher has said nothing since, so the new
  // request shows as starting.
  EXPECT_EQ(app->live().camera(), LiveStatus::Camera::starting());
}

TEST_F(AppDelegateTest, RefusedCameraIsLoggedOnceAndNeverWanted) {
  saveSettings(withGestures({Pose::horns}));
  start(true, /*answer=*/false);
  EXPECT_TRUE(watcher->configs.empty());  // nothing decided before the answer outside a first run
  permission->answer(false);
  EXPECT_TRUE(app->live().camera() != LiveStatus::Camera::denied());  // the answer hops to main first
  queue.runPending();
  EXPECT_TRUE(app->cameraDenied());
  EXPECT_EQ(logLines, std::vector<std::string>{"camera access denied"});
  EXPECT_FALSE(watcher->last().wanted);
  EXPECT_EQ(tray->line, "No camera access");
  EXPECT_EQ(tray->symbol, Symbol::problem);

  tray->actions.toggleWatching();  // denied wins over paused
  EXPECT_EQ(app->live().camera(), LiveStatus::Camera::denied());
  app->openSettings();
  EXPECT_FALSE(watcher->last().wanted);
  // Toggling watching and opening the window both decide about the camera again, and neither may
  // repeat the log line.
  EXPECT_EQ(logLines.size(), 1u);
}

TEST_F(AppDelegateTest, GrantedCameraAppliesWithoutLogging) {
  saveSettings(withGestures({Pose::horns}));
  start(true, /*answer=*/false);
  answerPermission(true);
  // Nothing is sent before the answer, and the answer leads to exactly one request.
  EXPECT_EQ(watcher->configs.size(), 1u);
  EXPECT_TRUE(watcher->last().wanted);
  EXPECT_TRUE(logLines.empty());
}

TEST_F(AppDelegateTest, WatcherReportsDriveStatusLineAndIcon) {
  saveSettings(withGestures({Pose::horns}));
  start();
  // The watcher's state alone moves the tray's line and icon here; no request changes until
  // practice is toggled further down.
  watcher->onState.notify(camera::State::noCamera());
  EXPECT_EQ(tray->line, "No camera found");
  EXPECT_EQ(tray->symbol, Symbol::problem);
  startWatching("Cam A");
  EXPECT_EQ(app->live().camera(), LiveStatus::Camera::watching("Cam A"));
  EXPECT_EQ(tray->symbol, Symbol::watching);
  tray->actions.togglePractice();
  EXPECT_EQ(tray->symbol, Symbol::practice);
  EXPECT_TRUE(tray->practiceChecked);
  EXPECT_EQ(watcher->last().poses, kAllPoses);
}

TEST_F(AppDelegateTest, AMissingCameraIsNamedInTrayAndWindowAfterTheWindowCloses) {
  saveSettings(withGestures({}));
  start();
  app->openSettings();  // the open window wants the camera
  watcher->onState.notify(camera::State::noCamera());
  EXPECT_EQ(tray->line, "No camera found");
  window->close();
  queue.runPending();
  watcher->onState.notify(camera::State::off());  // nothing wants the camera any more
  // The missing camera is remembered past the off report. Otherwise the status would fall back to
  // the switched-off gestures, and the user would not learn why the window had shown no picture.
  EXPECT_EQ(app->live().camera(), LiveStatus::Camera::noCamera());
  EXPECT_EQ(tray->line, "No camera found");
  EXPECT_EQ(tray->symbol, Symbol::problem);
  // A run that finds a camera clears it; idle again, the switched-off gestures are the reason.
  app->openSettings();
  startWatching();
  window->close();
  queue.runPending();
  watcher->onState.notify(camera::State::off());
  EXPECT_EQ(tray->line, "No gestures switched on");
}

TEST_F(AppDelegateTest, AHeldPoseThatIsSwitchedOffIsLoggedByItsNames) {
  saveSettings(withGestures({Pose::horns}));
  start();
  // The pose travels on a signal of its own, apart from onTrigger, so it is logged and no action
  // is run. The line carries both the raw value and the display name.
  watcher->onHeldSwitchedOff.notify(Pose::thumbsUp);
  ASSERT_FALSE(logLines.empty());
  EXPECT_EQ(logLines.back(), "held thumbsUp (Thumbs Up) but it is switched off");
}

TEST_F(AppDelegateTest, SightsAreShownOnlyWhileWatchingAndClearedAfter) {
  saveSettings(withGestures({Pose::horns}));
  start();
  app->openSettings();
  watcher->onSight.notify(camera::Sight{1, Pose::horns, Side::right});
  EXPECT_EQ(app->live().seeing(), "");  // still starting: dropped
  startWatching();
  watcher->onSight.notify(camera::Sight{1, Pose::horns, Side::right});
  EXPECT_EQ(app->live().seeing(), "Seeing 🤘 Horns · right hand");
  // A sight without a pose is still shown, so that the user learns the hand was seen but not
  // recognised.
  watcher->onSight.notify(camera::Sight{2, std::nullopt, Side::unknown});
  EXPECT_EQ(app->live().seeing(), "A hand, but no gesture Gestly knows");
  watcher->onState.notify(camera::State::off());
  // The text is cleared by the watcher's off report, so no gesture stays on display once the
  // camera has stopped.
  EXPECT_EQ(app->live().seeing(), "");
}

TEST_F(AppDelegateTest, PracticeNamesTheGestureWithoutRunningIt) {
  // Every pose is disabled and the HUD is off, to show that practice names a gesture regardless of
  // both.
  Settings s = withGestures({});
  s.hud = false;
  saveSettings(s);
  start();
  tray->actions.togglePractice();
  watcher->onTrigger.notify(Pose::peace, Side::left);
  EXPECT_EQ(logLines, std::vector<std::string>{"practice: peace left hand"});
  EXPECT_EQ(app->lastEvent(), "Practice: ✌️  Peace Sign · left hand");
  EXPECT_EQ(hud->huds, std::vector<std::string>{"✌️  Peace Sign · left hand"});  // even with the HUD off
  EXPECT_EQ(hud->sounds, std::vector<std::string>{"fired"});
  EXPECT_TRUE(actions->ran.empty());
  // The flash stands for an action being run, and practice runs none.
  EXPECT_FALSE(app->flashing());
  EXPECT_EQ(tray->line, "Practice: ✌️  Peace Sign · left hand");

  // The log spells out an unknown hand, while the HUD text leaves the side out altogether.
  watcher->onTrigger.notify(Pose::openPalm, Side::unknown);
  EXPECT_EQ(logLines.back(), "practice: openPalm unknown hand");
  EXPECT_EQ(hud->huds.back(), "✋  Open Palm");
}

TEST_F(AppDelegateTest, DisabledGestureOrWatchingOffDoesNothing) {
  saveSettings(withGestures({Pose::horns}));
  start();
  // Two triggers are ignored for different reasons: peace is disabled while watching is on, and
  // horns is enabled but arrives after watching was switched off.
  watcher->onTrigger.notify(Pose::peace, Side::right);
  tray->actions.toggleWatching();
  watcher->onTrigger.notify(Pose::horns, Side::right);
  EXPECT_TRUE(logLines.empty());
  EXPECT_TRUE(actions->ran.empty());
  EXPECT_TRUE(hud->huds.empty());
  EXPECT_FALSE(app->flashing());
  EXPECT_EQ(app->lastEvent(), "No gesture yet");
}

TEST_F(AppDelegateTest, RunFlashesForOneSecondAndReportsSuccess) {
  saveSettings(withGestures({Pose::thumbsUp}));
  start();
  startWatching();
  watcher->onTrigger.notify(Pose::thumbsUp, Side::right);
  // The fake holds the action as pending until finish() is called, which splits the run into what
  // happens at the trigger and what happens at completion.
  ASSERT_EQ(actions->ran.size(), 1u);
  EXPECT_EQ(actions->ran[0].url, "https://example.org/thumbsUp");
  EXPECT_EQ(logLines, std::vector<std::string>{"thumbsUp: open https://example.org/thumbsUp"});
  EXPECT_TRUE(app->flashing());
  EXPECT_EQ(tray->symbol, Symbol::fired);
  EXPECT_EQ(tray->line, "No gesture yet");  // the line changes with the completion

  actions->finish();
  EXPECT_EQ(app->lastEvent(), "Last: 👍 Thumbs Up at 9:41 AM");
  EXPECT_EQ(tray->line, "Last: 👍 Thumbs Up at 9:41 AM");
  EXPECT_EQ(tray->symbol, Symbol::fired);  // refresh leaves the flash alone
  EXPECT_EQ(hud->sounds, std::vector<std::string>{"fired"});
  EXPECT_EQ(hud->huds, std::vector<std::string>{"👍  Thumbs Up"});
  EXPECT_EQ(logLines.size(), 1u);  // no line for a success

  // The two steps bracket one second: 0.99 is still within the flash, and 0.99 + 0.02 = 1.01 is
  // past it.
  queue.advance(0.99);
  EXPECT_TRUE(app->flashing());
  queue.advance(0.02);
  EXPECT_FALSE(app->flashing());
  EXPECT_EQ(tray->symbol, Symbol::watching);
}

// A second run does not extend the flash. The runs come at 0 and 0.5 seconds, and at 0.5 + 0.51 =
// 1.01 the timer of the first has ended it. The icon then says watching although no camera state
// was reported, as starting up shares that icon.
TEST_F(AppDelegateTest, TwoRunsHalfASecondApartEndTheFlashOneSecondAfterTheFirst) {
  saveSettings(withGestures({Pose::thumbsUp}));
  start();
  watcher->onTrigger.notify(Pose::thumbsUp, Side::right);
  queue.advance(0.5);
  watcher->onTrigger.notify(Pose::thumbsUp, Side::left);
  queue.advance(0.51);
  EXPECT_FALSE(app->flashing());
  EXPECT_EQ(tray->symbol, Symbol::watching);
}

TEST_F(AppDelegateTest, TestsRunEvenInPracticeAndFailuresShowTheHud) {
  Settings s = withGestures({});
  s.hud = false;
  s.sound = false;
  saveSettings(s);
  start();
  app->openSettings();
  tray->actions.togglePractice();
  std::vector<std::optional<std::string>> outcomes;
  std::vector<std::string> details;
  // Captures the two vectors by reference, so the callback must not be called after this test has
  // returned.
  auto done = [&](std::optional<std::string> failure, std::string said) {
    outcomes.push_back(std::move(failure));
    details.push_back(std::move(said));
  };
  // Horns is disabled and practice is on, and neither holds back a test from the window.
  window->parts.test(Pose::horns, done);
  ASSERT_EQ(actions->ran.size(), 1u);
  EXPECT_EQ(logLines.back(), "horns (test): open https://example.org/horns");
  EXPECT_TRUE(outcomes.empty());  // told when the action has finished, not before
  // The details reach the Test button's line only; the log keeps the short message, the status line and
  // the HUD say it in plain words.
  actions->finish("no URL set", "line one\nline two");
  EXPECT_EQ(outcomes, (std::vector<std::optional<std::string>>{"no URL set"}));
  EXPECT_EQ(details, std::vector<std::string>{"line one\nline two"});
  EXPECT_EQ(logLines.back(), "horns failed: no URL set");
  EXPECT_EQ(app->lastEvent(), "🤘 Horns at 9:41 AM: No URL entered");
  // A failure is shown although the HUD is switched off. The sound setting is still obeyed, so
  // nothing is heard.
  EXPECT_EQ(hud->huds, std::vector<std::string>{"🤘  Horns: No URL entered"});
  EXPECT_TRUE(hud->sounds.empty());

  // A successful test with the HUD off shows nothing but the status line.
  window->parts.test(Pose::horns, done);
  actions->finish();
  EXPECT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes.back(), std::nullopt);
  EXPECT_EQ(details.back(), "");
  // Still the one entry from the failure above.
  EXPECT_EQ(hud->huds.size(), 1u);
  EXPECT_EQ(app->lastEvent(), "Last: 🤘 Horns at 9:41 AM");
}

TEST_F(AppDelegateTest, AGestureWhoseActionIsBeingEditedOrEmptyRunsNothing) {
  Settings s = withGestures({Pose::thumbsUp, Pose::peace});
  // Blanks alone count as no action, so this pose is enabled but has nothing to run.
  s.gestures["peace"].action.url = "  ";
  saveSettings(s);
  start();
  startWatching();

  // The mark belongs to one pose and holds until it is taken back below. It keeps a half-typed
  // action from being run by a gesture.
  app->live().setEditing(Pose::thumbsUp, true);
  watcher->onTrigger.notify(Pose::thumbsUp, Side::right);
  EXPECT_TRUE(actions->ran.empty());
  EXPECT_EQ(logLines.back(), "held thumbsUp (Thumbs Up) while its action is being edited: not run");
  // A test is the user's own click, after the edit has been stored.
  window = nullptr;
  app->openSettings();
  // An empty callback is allowed: the run below finishes without anyone waiting for its outcome.
  window->parts.test(Pose::thumbsUp, {});
  EXPECT_EQ(actions->ran.size(), 1u);
  actions->finish();
  app->live().setEditing(Pose::thumbsUp, false);
  watcher->onTrigger.notify(Pose::thumbsUp, Side::right);
  // Two runs in all: the test and this trigger. The one held back during the edit is not made up
  // for afterwards.
  EXPECT_EQ(actions->ran.size(), 2u);
  actions->finish();

  // Switched on without an action: no run, no failure, no notice.
  watcher->onTrigger.notify(Pose::peace, Side::left);
  EXPECT_EQ(actions->ran.size(), 2u);
  EXPECT_EQ(logLines.back(), "held peace (Peace Sign) but it has no action");
  EXPECT_TRUE(notifier->notices.empty());
}

TEST_F(AppDelegateTest, ABrokenFileOpensTheWindowInPracticeModeWithOpenPalmOffWithoutADictationApp) {
  std::filesystem::create_directories(file.parent_path());
  // The comma between the two members is missing, so the text is not valid JSON and cannot be
  // read.
  testing::writeFile(file, R"({"watching": true "holdTime": 0.5})");
  // Replaced before start(), because the store is given the query there. Built with false, it
  // makes the fallback settings leave open palm off.
  query = settings::FixedUrlHandlerQuery(false);
  start();
  // A broken file is told apart from a missing one, though both open the window in practice mode.
  EXPECT_FALSE(app->store().firstRun());
  EXPECT_TRUE(app->store().fileStatus().brokenAtStart);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(app->live().practice());
  EXPECT_FALSE(app->store().settings()[Pose::openPalm].enabled);
}

TEST_F(AppDelegateTest, CompletionUsesTheSettingsOfTheMomentItFired) {
  saveSettings(withGestures({Pose::thumbsUp}));
  start();
  watcher->onTrigger.notify(Pose::thumbsUp, Side::right);
  Settings quiet = app->store().settings();
  quiet.sound = false;
  quiet.hud = false;
  // The settings change between the trigger and the completion, while the action is still pending.
  app->store().setSettings(quiet);
  actions->finish("timed out");
  // The sound is the telling check, as the new settings would have silenced it. The HUD proves
  // less, since a failed test run shows it even when it is switched off.
  EXPECT_EQ(hud->sounds, std::vector<std::string>{"failed"});
  EXPECT_EQ(hud->huds, std::vector<std::string>{"👍  Thumbs Up: Timed out"});
}

TEST_F(AppDelegateTest, WithoutATrayItLogsAndOpensTheSettingsWindow) {
  saveSettings(withGestures({Pose::thumbsUp}));
  start(/*hasTray=*/false, /*answer=*/false);
  // Without a tray icon there would be no way into the program, so the window opens even though a
  // saved file exists and the permission is unanswered.
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->visible);
  EXPECT_EQ(logLines, std::vector<std::string>{"no system tray available; opening the settings window"});
}

TEST_F(AppDelegateTest, OpeningSettingsRereadsAccessibilityAndLoginItem) {
  saveSettings(withGestures({Pose::thumbsUp}));
  start();
  EXPECT_FALSE(app->live().accessibility());
  // Neither change is announced to the delegate. They are found out because openSettings() asks
  // again.
  accessible = true;
  loginItem->enabled = false;
  app->openSettings();
  EXPECT_TRUE(app->live().accessibility());
  EXPECT_FALSE(app->live().openAtLogin());
}

TEST_F(AppDelegateTest, CallbacksOutlivingTheDelegateDoNothing) {
  saveSettings(withGestures({Pose::thumbsUp}));
  start();
  watcher->onTrigger.notify(Pose::thumbsUp, Side::right);
  // Taken out of the fake so that it can be called after the delegate has gone, as a slow action
  // would do.
  auto completion = std::move(actions->pending.front());
  auto answer = permission->answer;
  app.reset();  // the delegate goes; the pieces it borrowed and the callbacks copied above stay
  completion(std::nullopt, {});
  answer(false);
  session->onSlept.notify();
  // The delegate's subscriptions ended with it, so the signals of the surviving fakes have no
  // listener left.
  EXPECT_FALSE(session->onSlept.connected());
  EXPECT_FALSE(watcher->onTrigger.connected());
  tray->actions.pauseFor(60);  // the tray outlives the delegate
  tray->actions.toggleWatching();
  // Goes past the one-second flash timer that the run had started, which must not touch the
  // destroyed delegate either.
  queue.advance(2.0);
  EXPECT_EQ(logLines.size(), 1u);  // only the run line written before the delegate went
}

TEST_F(AppDelegateTest, ALateCameraAnswerDoesNotReachTheMainQueueOnceTheDelegateHasGone) {
  start(true, /*answer=*/false);
  auto answer = permission->answer;
  app.reset();  // quitting: the queue goes next, while the camera check may still be under way
  // Counted after the delegate has gone, so work that was already waiting does not matter to the
  // comparison.
  const std::size_t waiting = queue.pendingCount();
  answer(true);
  // It is not enough for the posted work to do nothing: posting itself would reach for a queue
  // that may no longer exist.
  EXPECT_EQ(queue.pendingCount(), waiting);
}

// Pausing, stepping aside for another program, and the fire history.

TEST_F(AppDelegateTest, ATimedPauseReleasesTheCameraSaysUntilWhenAndEndsByItself) {
  saveSettings(withGestures({Pose::thumbsUp}));
  start();
  startWatching();
  ASSERT_TRUE(watcher->last().wanted);

  // The end is stored as a wall-clock time: 100 + 15 * 60 = 1000, hence T1000.
  tray->actions.pauseFor(15 * 60);
  EXPECT_FALSE(watcher->last().wanted);
  EXPECT_TRUE(app->suspensions().pause().paused());
  EXPECT_EQ(tray->line, "Paused until T1000");  // the clock stood at 100 s
  EXPECT_EQ(app->statusLine(), "Paused until T1000");
  EXPECT_TRUE(tray->paused);
  EXPECT_EQ(tray->pausedText, "Paused until T1000");
  EXPECT_EQ(tray->symbol, Symbol::off);
  EXPECT_EQ(app->live().camera().kind(), Kind::paused);  // what the settings window shows
  // A gesture reported late by the watcher does not run while paused.
  watcher->onState.notify(camera::State::off());
  watcher->onTrigger.notify(Pose::thumbsUp, Side::right);
  EXPECT_TRUE(actions->ran.empty());

  // Stops at 100 + 899 = 999, one second before the end; the next step reaches 1000.5 and lets the
  // timer run.
  queue.advance(15 * 60 - 1);
  EXPECT_FALSE(watcher->last().wanted);
  queue.advance(1.5);
  EXPECT_TRUE(watcher->last().wanted);
  EXPECT_FALSE(tray->paused);
  // Only the start of the line is checked: rfind at position 0 finds Paused there or nowhere.
  EXPECT_NE(tray->line.rfind("Paused", 0), 0u) << tray->line;
}

TEST_F(AppDelegateTest, APauseEndingOnAnotherDayNamesTheDay) {
  saveSettings(withGestures({Pose::thumbsUp}));
  start();
  // 100 + 25 * 3600 = 90100, which lies past 86,400 and so gets the day word in front of the time.
  app->suspensions().pauseFor(25 * 3600);  // the clock stood at 100 s; the test's days are 86,400 s long
  EXPECT_EQ(app->statusLine(), "Paused until tomorrow T90100");
  EXPECT_EQ(tray->pausedText, "Paused until tomorrow T90100");
  // A new pause replaces the running one even when it ends sooner: 100 + 60 = 160.
  app->suspensions().pauseFor(60);  // the same day keeps its plain text
  EXPECT_EQ(app->statusLine(), "Paused until T160");
}

TEST_F(AppDelegateTest, APauseSleptThroughEndsOnWakeAndAnUntilRestartPauseOnlyOnResume) {
  saveSettings(withGestures({Pose::thumbsUp}));
  start();
  app->suspensions().pauseFor(60);
  session->onSlept.notify();
  clock.advance(3600);  // suspended: the wall clock moved, no timer ran
  // The pause was to end at 160 and the clock now stands at 3700. Waking has to compare the two,
  // because the timer did not run during the sleep.
  session->onWoke.notify();
  EXPECT_FALSE(app->suspensions().pause().paused());
  EXPECT_TRUE(watcher->last().wanted);

  tray->actions.pauseUntilRestart();
  EXPECT_EQ(tray->line, "Paused until Gestly restarts");
  // A whole day and a wake pass without ending this pause, as it has no end time to compare with.
  queue.advance(24 * 3600);
  session->onWoke.notify();
  EXPECT_FALSE(watcher->last().wanted);
  // Watching switched on and off while paused keeps the camera off.
  app->setWatching(false);
  app->setWatching(true);
  EXPECT_FALSE(watcher->last().wanted);
  tray->actions.resume();
  EXPECT_TRUE(watcher->last().wanted);
  EXPECT_FALSE(app->suspensions().pause().paused());
}

TEST_F(AppDelegateTest, AnotherProgramOpeningTheCameraMakesGestlyStepAsideUntilItLetsGo) {
  saveSettings(withGestures({Pose::thumbsUp}));
  start();
  // The second argument is the device node, which is what gets watched for other programs.
  watcher->onState.notify(camera::State::watching("Cam One", "/dev/video0"));
  EXPECT_EQ(cameraUsers->watched, "/dev/video0");

  cameraUsers->onWanted.notify();
  // Stepping aside releases the camera through the ordinary request, so the watcher needs no
  // separate command for it.
  EXPECT_FALSE(watcher->last().wanted);
  EXPECT_TRUE(app->suspensions().steppedAside());
  EXPECT_EQ(logLines.back(), "camera wanted by another program: pausing");
  EXPECT_EQ(tray->line, "Camera in use by another program");
  // The watcher lets go; the node stays watched so that its release is heard.
  watcher->onState.notify(camera::State::off());
  // If the node were dropped on this off report, onFree could not be heard and the delegate would
  // stay aside.
  EXPECT_EQ(cameraUsers->watched, "/dev/video0");
  // A pause meanwhile outlasts the other program.
  app->suspensions().pauseFor(600);

  cameraUsers->onFree.notify();
  EXPECT_EQ(logLines.back(), "camera free again: watching");
  EXPECT_FALSE(app->suspensions().steppedAside());
  // Stepping aside and pausing are separate reasons to keep the camera off, and the request
  // returns once both have ended.
  EXPECT_FALSE(watcher->last().wanted);
  app->suspensions().resume();
  EXPECT_TRUE(watcher->last().wanted);

  // Switched off by the user, there is nothing to step aside for.
  watcher->onState.notify(camera::State::watching("Cam One", "/dev/video0"));
  app->setWatching(false);
  watcher->onState.notify(camera::State::off());
  // The same off report as above, but now nobody wants the camera, so the node is let go.
  EXPECT_EQ(cameraUsers->watched, "");
}

TEST_F(AppDelegateTest, CamerasWithoutANodeOfTheirOwnAreNotFollowed) {
  saveSettings(withGestures({Pose::thumbsUp}));
  start();
  watcher->onState.notify(camera::State::watching("PipeWire Cam"));  // PipeWire shares its cameras
  EXPECT_EQ(cameraUsers->watched, "");
  // The fake now refuses to watch, which stands for a node that cannot be followed.
  cameraUsers->watchable = false;
  watcher->onState.notify(camera::State::watching("Cam One", "/dev/video9"));
  EXPECT_EQ(cameraUsers->watched, "");
  // A later camera that can be watched is, even after one that could not.
  cameraUsers->watchable = true;
  watcher->onState.notify(camera::State::watching("Cam Two", "/dev/video2"));
  EXPECT_EQ(cameraUsers->watched, "/dev/video2");
}

TEST_F(AppDelegateTest, FiresAreRecordedNewestFirstAndOnlyFailuresRaiseANotice) {
  saveSettings(withGestures({Pose::thumbsUp, Pose::peace}));
  start();
  std::vector<control::Fire> heard;
  // The subscription has to be kept in a variable, since letting go of it ends the listening.
  const dispatch::Subscription listening =
      app->fireLog().fired.connect([&](const control::Fire& fire) { heard.push_back(fire); });
  startWatching();

  watcher->onTrigger.notify(Pose::thumbsUp, Side::right);
  EXPECT_TRUE(app->fireLog().history().fires().empty());  // recorded once it has finished
  actions->finish();
  // Moves the clock from 100 to 105, which gives the second fire a time of its own.
  clock.advance(5);
  watcher->onTrigger.notify(Pose::peace, Side::left);
  // The history (for the bus) keeps the short message; the notice and the menu say it in plain words.
  actions->finish("command failed (exit 3)", "what the command said");
  EXPECT_EQ(notifier->notices, (std::vector<std::pair<std::string, std::string>>{
                                   {"Gestly: Peace Sign failed", "Ran, but ended with an error (code 3)"}}));

  ASSERT_EQ(app->fireLog().history().fires().size(), 2u);
  // New entries go in at the front, so back() is the thumbs up that finished first.
  const control::Fire& newest = app->fireLog().history().fires().front();
  EXPECT_EQ(newest.pose, Pose::peace);
  EXPECT_EQ(newest.side, Side::left);
  EXPECT_EQ(newest.result, "failed: command failed (exit 3)");
  EXPECT_EQ(newest.time, 105);
  EXPECT_EQ(app->fireLog().history().fires().back().result, "opened");
  EXPECT_EQ(app->fireLog().history().fires().back().side, Side::right);
  EXPECT_EQ(heard.size(), 2u);
  ASSERT_EQ(tray->fires.size(), 2u);
  EXPECT_NE(tray->fires.front().find(": Ran, but ended with an error (code 3)"), std::string::npos)
      << tray->fires.front();
  EXPECT_NE(tray->fires.back().find(": Opened"), std::string::npos) << tray->fires.back();

  // Practice names the gesture; the settings window's Test button is the user's own try and leaves
  // neither history nor notice.
  app->setPractice(true);
  watcher->onTrigger.notify(Pose::thumbsUp, Side::unknown);
  EXPECT_EQ(app->fireLog().history().fires().front().result, "named");
  EXPECT_NE(tray->fires.front().find(": Seen in practice"), std::string::npos) << tray->fires.front();
  EXPECT_EQ(app->fireLog().history().fires().front().side, Side::unknown);
  app->openSettings();
  window->parts.test(Pose::peace, {});
  actions->finish("exit 3");
  // Two runs and one named in practice; the failed test is not among them.
  EXPECT_EQ(app->fireLog().history().fires().size(), 3u);
  EXPECT_EQ(notifier->notices.size(), 1u);
}

// The user's own gestures.

TEST_F(AppDelegateTest, AnOwnGestureRunsItsActionAndIsNamedWhereverAPoseIs) {
  Settings s = withGestures({});
  s.ownGestures = {recordedOwn("own-1", "Wave", true)};
  saveSettings(s);
  start();
  std::vector<control::Fire> heard;
  const dispatch::Subscription listening =
      app->fireLog().fired.connect([&](const control::Fire& fire) { heard.push_back(fire); });
  startWatching();

  // An own gesture is reported by its id, and its name, symbol and action are looked up in the
  // settings.
  watcher->onOwnTrigger.notify("own-1", Side::left);
  ASSERT_EQ(actions->ran.size(), 1u);
  EXPECT_EQ(actions->ran[0].url, "https://example.org/Wave");
  EXPECT_EQ(logLines, std::vector<std::string>{"Wave: open https://example.org/Wave"});
  EXPECT_TRUE(app->flashing());
  actions->finish();
  EXPECT_EQ(tray->line, "Last: 👋 Wave at 9:41 AM");
  EXPECT_EQ(hud->huds, std::vector<std::string>{"👋  Wave"});
  EXPECT_EQ(hud->sounds, std::vector<std::string>{"fired"});
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].own, (control::OwnFire{"own-1", "Wave", "👋"}));
  EXPECT_EQ(heard[0].side, Side::left);
  EXPECT_EQ(heard[0].result, "opened");
  // The tray entry is made of the time, symbol, name, side and outcome; the clock has stood at 100
  // throughout.
  EXPECT_EQ(tray->fires, std::vector<std::string>{"T100  👋 Wave · left hand: Opened"});

  watcher->onOwnTrigger.notify("own-1", Side::right);
  actions->finish("timed out");
  EXPECT_EQ(logLines.back(), "Wave failed: timed out");
  EXPECT_EQ(tray->line, "👋 Wave at 9:41 AM: Timed out");
  EXPECT_EQ(notifier->notices,
            (std::vector<std::pair<std::string, std::string>>{{"Gestly: Wave failed", "Timed out"}}));

  // While its action is typed a fire runs nothing; the window's Test runs it, and a test of one deleted
  // meanwhile ends at once.
  app->live().setEditing(std::string("own-1"), true);
  watcher->onOwnTrigger.notify("own-1", Side::right);
  // The two runs from before, so this trigger added none.
  EXPECT_EQ(actions->ran.size(), 2u);
  EXPECT_EQ(logLines.back(), "held Wave (own gesture) while its action is being edited: not run");
  std::vector<std::optional<std::string>> outcomes;
  auto done = [&](std::optional<std::string> failure, std::string /*details*/) {
    outcomes.push_back(std::move(failure));
  };
  app->fireOwn("own-1", Side::unknown, true, done);
  EXPECT_EQ(logLines.back(), "Wave (test): open https://example.org/Wave");
  actions->finish();
  EXPECT_EQ(outcomes, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(app->fireLog().history().fires().size(), 2u);  // a test is no fire
  app->fireOwn("own-9", Side::unknown, true, done);
  // The callback is called without any finish(), as no action was started. Otherwise whoever asked
  // for the test would wait for an answer that cannot come.
  EXPECT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(logLines.back(), "held own-9 but it no longer exists: not run");
}

TEST_F(AppDelegateTest, AnOwnGestureIsNamedInPracticeAndOneSwitchedOffOrDeletedRunsNothing) {
  Settings s = withGestures({});
  // One is switched off and one is on, so that two different reasons for not running can be told
  // apart.
  s.ownGestures = {recordedOwn("own-1", "Wave", false), recordedOwn("own-2", "Pinch", true)};
  saveSettings(s);
  start();
  startWatching();

  watcher->onOwnTrigger.notify("own-1", Side::left);  // switched off since the watcher was told
  EXPECT_TRUE(logLines.empty());
  ASSERT_TRUE(app->store().removeOwnGesture("own-2"));
  watcher->onOwnTrigger.notify("own-2", Side::left);  // already on its way when it was deleted
  // The log falls back to the id, because the name went with the deleted gesture.
  EXPECT_EQ(logLines, std::vector<std::string>{"held own-2 but it no longer exists: not run"});
  EXPECT_TRUE(actions->ran.empty());
  EXPECT_TRUE(hud->huds.empty());
  EXPECT_TRUE(app->fireLog().history().fires().empty());

  app->setPractice(true);
  // Own-1 is still switched off. Practice names it all the same, just as it does with disabled
  // poses.
  watcher->onOwnTrigger.notify("own-1", Side::right);
  EXPECT_EQ(logLines.back(), "practice: Wave right hand");
  EXPECT_EQ(app->lastEvent(), "Practice: 👋  Wave · right hand");
  EXPECT_EQ(hud->huds, std::vector<std::string>{"👋  Wave · right hand"});
  EXPECT_TRUE(actions->ran.empty());
  ASSERT_EQ(app->fireLog().history().fires().size(), 1u);
  EXPECT_EQ(control::gestureWord(app->fireLog().history().fires().front()), "Wave");
  EXPECT_EQ(app->fireLog().history().fires().front().result, "named");
}

TEST_F(AppDelegateTest, TheRequestCarriesTheOwnGesturesAndFollowsEveryChangeOfThem) {
  saveSettings(withGestures({}));
  start();
  EXPECT_FALSE(watcher->last().wanted);
  // Reads the latest request at each call, so the same helper shows the effect of every change
  // that follows.
  auto asked = [&] {
    std::vector<std::string> ids;
    for (const camera::OwnGestureWatch& watch : watcher->last().ownGestures) ids.push_back(watch.id);
    return ids;
  };

  // The empty id goes in and the store's own comes back; the request has to carry that one.
  const std::optional<std::string> id = app->store().addOwnGesture(recordedOwn("", "Wave", true));
  ASSERT_TRUE(id);
  EXPECT_EQ(asked(), std::vector<std::string>{*id});
  EXPECT_TRUE(watcher->last().wanted);
  const recognition::OwnGesture first = watcher->last().ownGestures[0].gesture;
  // Only the templates of the temporary gesture are used, not its name. They are filled with 0.3,
  // 0.6 and 0.9 instead of 0.1, 0.2 and 0.3, so the gesture in the request must differ from the
  // first.
  ASSERT_TRUE(app->store().replaceOwnTemplates(*id, recordedOwn("", "x", true, 0.3F).templates));
  EXPECT_NE(watcher->last().ownGestures[0].gesture, first);
  EXPECT_EQ(watcher->last().ownGestures[0].gesture, app->store().settings().ownGesture(*id)->gesture());

  ASSERT_TRUE(app->store().setOwnGestureEnabled(*id, false));
  EXPECT_TRUE(asked().empty());
  EXPECT_FALSE(watcher->last().wanted);
  app->setPractice(true);  // practice names every recorded one
  EXPECT_EQ(asked(), std::vector<std::string>{*id});
  app->setPractice(false);
  ASSERT_TRUE(app->store().setOwnGestureEnabled(*id, true));
  // Still enabled, but a gesture without templates is left out of the request.
  ASSERT_TRUE(app->store().replaceOwnTemplates(*id, {}));  // nothing left to match
  EXPECT_TRUE(asked().empty());
  ASSERT_TRUE(app->store().replaceOwnTemplates(*id, recordedOwn("", "x", true).templates));
  EXPECT_EQ(asked(), std::vector<std::string>{*id});
  ASSERT_TRUE(app->store().removeOwnGesture(*id));
  EXPECT_TRUE(asked().empty());
}

TEST_F(AppDelegateTest, TheRecordersFeedTurnsSightsOnWhileAnyoneListensAndNamesOwnGesturesSeen) {
  Settings s = withGestures({Pose::horns});
  s.ownGestures = {recordedOwn("own-1", "Wave", true)};
  saveSettings(s);
  start();
  startWatching();
  // The window is closed and nobody listens to the feed, so the watcher is spared reporting
  // sights.
  EXPECT_FALSE(watcher->last().reportSight);

  std::vector<ui::HandFrame> frames;
  const ui::HandFeed feed = sights.feed();
  // Subscribing is enough to send a new request; nothing else tells the delegate about the
  // listener.
  dispatch::Subscription first = feed([&](const ui::HandFrame& frame) { frames.push_back(frame); });
  EXPECT_TRUE(watcher->last().reportSight);
  dispatch::Subscription second = feed([](const ui::HandFrame&) {});

  recognition::HandObservation hand;
  hand.set(recognition::Joint::wrist, {0.5, 0.25, 0.9F});
  // The pose is empty and the own gesture's id is given instead, followed by the hand and the
  // picture's aspect.
  const camera::Sight sight{1, std::nullopt, Side::left, "own-1", hand, 4.0 / 3.0};
  watcher->onSight.notify(sight);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].hand, hand);
  EXPECT_EQ(frames[0].aspect, 4.0 / 3.0);
  EXPECT_EQ(app->live().seeing(), "Seeing 👋 Wave · left hand");
  ASSERT_TRUE(app->store().renameOwnGesture("own-1", "Hello", "🙂"));
  watcher->onSight.notify(sight);
  // The name is looked up when the sight arrives, so a rename shows with the next one although the
  // id in it is unchanged.
  EXPECT_EQ(app->live().seeing(), "Seeing 🙂 Hello · left hand");

  first.reset();
  EXPECT_TRUE(watcher->last().reportSight);  // the other still listens
  second.reset();
  EXPECT_FALSE(watcher->last().reportSight);
  watcher->onSight.notify(sight);
  // Two frames came while the first listener was subscribed; the third sight was reported after it
  // had left.
  EXPECT_EQ(frames.size(), 2u);

  // A feed and a subscription outliving their SightFeed do nothing.
  auto gone = std::make_unique<SightFeed>();
  const ui::HandFeed late = gone->feed();
  dispatch::Subscription kept = late([](const ui::HandFrame&) {});
  EXPECT_TRUE(gone->wanted());
  gone.reset();
  // Ending a subscription must not reach into the feed that has already gone.
  kept.reset();
  // Subscribing to a feed that has gone gives back an empty subscription, which a caller can test
  // for.
  EXPECT_FALSE(late([](const ui::HandFrame&) {}));
}

}  // namespace
}  // namespace gestly::app
