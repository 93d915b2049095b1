// The shell's three owners on their own: the camera rule (pure), the suspensions and the fire log on
// hand-stepped clocks, with fakes for the session, the device watch, the tray and the notifier.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/camera_policy.h"
#include "app/fire_log.h"
#include "app/suspensions.h"
#include "dispatch/clock.h"
#include "dispatch/manual_queue.h"
#include "fakes.h"

namespace gestly::app {
namespace {

using namespace fakes;
using settings::Settings;

// Settings with exactly the given poses switched on: each pose is written, so no default stays on
// unnoticed. The camera and the hold time get set values that the tests can look for in the
// request.
Settings withEnabled(const std::set<Pose>& enabled) {
  Settings s;
  s.gestures = Settings::defaultGestures();
  for (Pose pose : recognition::allPoses)
    s.gestures[std::string(recognition::rawValue(pose))].enabled = enabled.contains(pose);
  s.cameraID = "cam-2";
  s.holdTime = 0.8;
  return s;
}

TEST(CameraPolicy, TheCameraIsWantedOnlyWhenNothingHoldsItBack) {
  const std::set<Pose> all(recognition::allPoses.begin(), recognition::allPoses.end());
  // Watching is a field of its own because it belongs to the settings, while the other conditions
  // are in the policy.
  struct Case {
    const char* name;
    std::set<Pose> enabled;
    bool watching;
    CameraPolicy policy;
    bool wanted;
    std::set<Pose> poses;
  };
  // The first case is the baseline: a default policy holds nothing back. Designated initialisers
  // leave the other policy members at their defaults, so each later case shows the effect of just
  // the members or settings it changes. The last case sets two against each other, and the pause
  // wins over the window.
  const std::vector<Case> cases = {
      {"a gesture on", {Pose::peace}, true, {}, true, {Pose::peace}},
      {"practice lets every pose fire", {Pose::peace}, true, {.practice = true}, true, all},
      {"watching switched off", {Pose::peace}, false, {}, false, {Pose::peace}},
      {"screen asleep", {Pose::peace}, true, {.screenAwake = false}, false, {Pose::peace}},
      {"camera refused", {Pose::peace}, true, {.cameraDenied = true}, false, {Pose::peace}},
      {"paused or lent", {Pose::peace}, true, {.suspended = true}, false, {Pose::peace}},
      {"nothing to watch for", {}, true, {}, false, {}},
      {"the open window shows the camera", {}, true, {.windowVisible = true}, true, {}},
      {"the open window does not outrank a pause",
       {},
       true,
       {.windowVisible = true, .suspended = true},
       false,
       {}},
  };
  for (const Case& c : cases) {
    Settings settings = withEnabled(c.enabled);
    settings.watching = c.watching;
    const camera::WatchRequest request = watchRequest(settings, c.policy);
    EXPECT_EQ(request.wanted, c.wanted) << c.name;
    // The poses are checked even where the camera is not wanted: with the screen asleep the
    // request says wanted = false and still lists peace.
    EXPECT_EQ(request.poses, c.poses) << c.name;
    EXPECT_EQ(request.reportSight, c.policy.windowVisible) << c.name;
    EXPECT_EQ(request.cameraID, std::optional<std::string>("cam-2")) << c.name;
    EXPECT_EQ(request.holdTime, 0.8) << c.name;
  }
}

TEST(CameraPolicy, PracticeAndTheWindowCountForTheStatusOnlyWithNoGestureOn) {
  const CameraPolicy policy{.practice = true, .windowVisible = true, .screenAwake = false};
  // The policy has practice and the window both on, yet with horns enabled both come out false.
  // The sleeping screen passes through regardless, and the last argument comes out as
  // cameraMissing.
  const CameraInputs some = cameraInputs(withEnabled({Pose::horns}), policy, camera::State::off(), true);
  EXPECT_TRUE(some.anyEnabledPose);
  EXPECT_FALSE(some.practice);
  EXPECT_FALSE(some.windowVisible);
  EXPECT_FALSE(some.screenAwake);
  EXPECT_TRUE(some.cameraMissing);
  const CameraInputs none = cameraInputs(withEnabled({}), policy, camera::State::off(), false);
  EXPECT_TRUE(none.practice);
  EXPECT_TRUE(none.windowVisible);
}

// A recorded gesture gets two takes with different shapes: take 0 is filled with 0.1 and take 1
// with 0.2. An unrecorded one has no templates, which is what sets it apart in the tests below.
settings::OwnGestureSetting ownGesture(std::string id, bool enabled, bool recorded) {
  settings::OwnGestureSetting own;
  own.id = std::move(id);
  own.name = "Name of " + own.id;
  own.enabled = enabled;
  if (recorded) {
    for (std::uint8_t take = 0; take < 2; ++take) {
      settings::OwnTemplate t;
      t.shape.features.fill(0.1F * static_cast<float>(take + 1));
      t.take = take;
      own.templates.push_back(t);
    }
  }
  return own;
}

TEST(CameraPolicy, TheOwnGesturesAskedForAreTheRecordedOnesSwitchedOnOrInPracticeEveryRecordedOne) {
  struct Case {
    const char* name;
    std::set<Pose> enabled;
    CameraPolicy policy;
    bool wanted;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {"the recorded one switched on", {}, {}, true, {"on"}},
      {"practice: every recorded one", {}, {.practice = true}, true, {"on", "off"}},
      {"with a pose on too", {Pose::horns}, {}, true, {"on"}},
      {"paused", {}, {.suspended = true}, false, {"on"}},
  };
  for (const Case& c : cases) {
    Settings settings = withEnabled(c.enabled);
    // The three differ in what matters: recorded and on, recorded but off, on but never recorded.
    // The last is expected in no case, not even in practice, and the ids must come in the order of
    // the settings.
    settings.ownGestures = {ownGesture("on", true, true), ownGesture("off", false, true),
                            ownGesture("unrecorded", true, false)};
    const camera::WatchRequest request = watchRequest(settings, c.policy);
    EXPECT_EQ(request.wanted, c.wanted) << c.name;
    std::vector<std::string> ids;
    for (const camera::OwnGestureWatch& watch : request.ownGestures) {
      ids.push_back(watch.id);
      // The lookup is dereferenced unchecked, which holds as long as each id in the request comes
      // from these settings.
      EXPECT_EQ(watch.gesture, settings.ownGesture(watch.id)->gesture()) << c.name;
    }
    EXPECT_EQ(ids, c.ids) << c.name;
  }

  // Only an unrecorded one switched on: nothing can fire, and the status says no gesture is on.
  Settings unrecorded = withEnabled({});
  unrecorded.ownGestures = {ownGesture("unrecorded", true, false)};
  EXPECT_FALSE(watchRequest(unrecorded, {}).wanted);
  EXPECT_FALSE(cameraInputs(unrecorded, {}, camera::State::off(), false).anyEnabledPose);
  // Only the templates are added and the gesture was already on, so having them is what makes it
  // count.
  unrecorded.ownGestures[0].templates = ownGesture("x", true, true).templates;
  EXPECT_TRUE(cameraInputs(unrecorded, {}, camera::State::off(), false).anyEnabledPose);
}

TEST(CameraPolicy, TheRecorderWantsTheCameraAndItsSightsLikeTheOpenWindow) {
  // No gesture is on here, so the recording alone asks for both the camera and the sights. The
  // lines below show its limits: a suspension still wins, and a gesture being on does not ask for
  // sights.
  const camera::WatchRequest recording = watchRequest(withEnabled({}), {.recording = true});
  EXPECT_TRUE(recording.wanted);
  EXPECT_TRUE(recording.reportSight);
  EXPECT_FALSE(watchRequest(withEnabled({}), {.suspended = true, .recording = true}).wanted);
  EXPECT_FALSE(watchRequest(withEnabled({Pose::horns}), {}).reportSight);
}

// Suspensions on a monotonic clock that drives the queue and a wall clock that can jump past it, as
// across a suspend.
class SuspensionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Connected before start(), so that a change announced while starting would be counted too.
    heard = suspensions->changed.connect([this] { ++changes; });
    suspensions->start(session);
  }

  // The order of these members matters. Suspensions is given the queue, the clocks and the fakes,
  // and stops the device watch when it is destroyed, so they are declared before it and outlive
  // it.
  dispatch::ManualClock monotonic{10.0};
  dispatch::ManualClock wall{1000.0};
  dispatch::ManualQueue queue{monotonic};
  FakeSession session;
  FakeDeviceUsers users;
  // The formatters make the expected texts readable: 1060 becomes "T1060" with no day, while 91060
  // is past the 90000 limit and becomes "tomorrow T91060". The nullptr leaves out the notifier.
  ControlParts control{&wall, nullptr, &users, [](std::int64_t when) { return "T" + std::to_string(when); },
                       [](std::int64_t when) { return when >= 90'000 ? std::string("tomorrow") : ""; }};
  std::vector<std::string> logLines;
  std::unique_ptr<Suspensions> suspensions = std::make_unique<Suspensions>(
      queue, wall, control, [this](std::string line) { logLines.push_back(std::move(line)); });
  int changes = 0;
  dispatch::Subscription heard;
};

TEST_F(SuspensionsTest, APauseEndsAtItsTimeOrOnTheFirstWakeAfterIt) {
  EXPECT_TRUE(session.started);
  suspensions->pauseFor(0);  // nothing
  suspensions->resume();     // not paused: nothing
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(logLines.empty());

  suspensions->pauseFor(60);
  EXPECT_TRUE(suspensions->holdsCamera());
  // The pause ends by the wall clock: 1000 + 60 = 1060.
  EXPECT_EQ(suspensions->pauseText(), "Paused until T1060");
  EXPECT_EQ(suspensions->pausedLine(), "Paused until T1060");
  // The two clocks are moved separately: the queue's clock lets timers run and the wall clock
  // decides whether the pause is over. At 59.5 of 60 seconds it still holds.
  queue.advance(59.5);
  wall.advance(59.5);
  EXPECT_TRUE(suspensions->holdsCamera());
  queue.advance(0.5);
  wall.advance(0.5);
  queue.advance(30);  // the re-check sees the deadline passed
  EXPECT_FALSE(suspensions->holdsCamera());
  // One change for the start of the pause and one for its end.
  EXPECT_EQ(changes, 2);

  // Asleep through the end: the wall clock moves, no timer runs, and the wake ends it.
  suspensions->pauseFor(25 * 3600.0);
  // The wall clock stands at 1060 by now, and 25 hours are 90000 seconds, so the end is at 91060.
  EXPECT_EQ(suspensions->pauseText(), "Paused until tomorrow T91060");
  session.onSlept.notify();
  EXPECT_FALSE(suspensions->screenAwake());
  wall.advance(26 * 3600.0);
  session.onWoke.notify();
  EXPECT_TRUE(suspensions->screenAwake());
  EXPECT_FALSE(suspensions->holdsCamera());
  EXPECT_EQ(suspensions->pauseText(), std::nullopt);
  EXPECT_EQ(changes, 6);  // pause, sleep, the pause's end, wake

  suspensions->pauseUntilRestart();
  // A pause until restart has no deadline, so neither a jump of a million seconds nor a wake ends
  // it.
  wall.advance(1e6);
  session.onWoke.notify();
  EXPECT_EQ(suspensions->pausedLine(), "Paused until Gestly restarts");
  // Only the starts of pauses are logged. The pause of 0 seconds and the two that ran out leave no
  // line.
  EXPECT_EQ(logLines,
            (std::vector<std::string>{"paused for 60 s", "paused for 90000 s", "paused until restart"}));
}

TEST_F(SuspensionsTest, GestlyStepsAsideWhileAnotherProgramHasItsCamera) {
  suspensions->follow(camera::State::watching("Cam", "/dev/video0"));
  EXPECT_EQ(users.watched, "/dev/video0");
  users.onWanted.notify();
  users.onWanted.notify();  // already aside
  EXPECT_TRUE(suspensions->steppedAside());
  EXPECT_TRUE(suspensions->holdsCamera());
  EXPECT_EQ(suspensions->pausedLine(), "Camera in use by another program");
  EXPECT_EQ(changes, 1);
  // Let go of by the watcher, the node stays watched so that its release is heard.
  suspensions->follow(camera::State::off());
  EXPECT_EQ(users.watched, "/dev/video0");
  users.onFree.notify();
  EXPECT_FALSE(suspensions->holdsCamera());
  EXPECT_EQ(logLines, (std::vector<std::string>{"camera wanted by another program: pausing",
                                                "camera free again: watching"}));
  suspensions->follow(camera::State::off());
  EXPECT_EQ(users.watched, "");

  // Gone, it stops the watch and hears nothing more.
  suspensions->follow(camera::State::watching("Cam", "/dev/video0"));
  // Destroying the object must both stop the watch and drop its connections, because the fakes
  // live on and could still notify.
  suspensions.reset();
  EXPECT_EQ(users.watched, "");
  EXPECT_FALSE(users.onWanted.connected());
  EXPECT_FALSE(session.onSlept.connected());
}

TEST(FireLog, KeepsTheLastFiveWithTheirSideAndTellsOfEach) {
  FakeTray tray;
  FakeNotifier notifier;
  dispatch::ManualClock wall{500.0};
  // The device users are null and no day formatter is given; the fire log is tested without
  // either.
  const ControlParts control{&wall, &notifier, nullptr,
                             [](std::int64_t when) { return "T" + std::to_string(when); }};
  FireLog log(tray, wall, control);
  std::vector<control::Fire> heard;
  const dispatch::Subscription listening =
      log.fired.connect([&](const control::Fire& fire) { heard.push_back(fire); });

  // No failure text means success, which for a url action is recorded as "opened". Neither this
  // nor a pose that is only named sends a notice; the failed command below does.
  log.ran(Pose::thumbsUp, Side::right, settings::ActionKind::url, std::nullopt);
  wall.advance(1);
  log.named(Pose::peace, Side::left);
  EXPECT_TRUE(notifier.notices.empty());
  wall.advance(1);
  log.ran(Pose::horns, Side::unknown, settings::ActionKind::command, std::string("command failed (exit 3)"));
  ASSERT_EQ(notifier.notices.size(), 1u);
  EXPECT_EQ(notifier.notices[0].first, "Gestly: Horns failed");

  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0], (control::Fire{500, Pose::thumbsUp, Side::right, "opened"}));
  EXPECT_EQ(heard[1], (control::Fire{501, Pose::peace, Side::left, "named"}));
  // The history puts the newest fire first while heard is in order of arrival, so the third one
  // heard is the front. The tray lines run newest first too.
  EXPECT_EQ(heard[2], log.history().fires().front());
  ASSERT_EQ(tray.fires.size(), 3u);
  EXPECT_EQ(tray.fires.back(), "T500  \U0001F44D Thumbs Up \u00B7 right hand: Opened");
  // rfind with position 0 can match only at the start, so this is a prefix check. The colon right
  // after the name shows that an unknown side is left out, unlike "right hand" above.
  EXPECT_EQ(tray.fires.front().rfind("T502  \U0001F918 Horns: ", 0), 0u) << tray.fires.front();

  // Three fires and four more make seven, and five are kept: thumbs up and peace drop out, which
  // leaves horns as the oldest.
  for (int i = 0; i < 4; ++i) log.named(Pose::openPalm, Side::unknown);
  EXPECT_EQ(log.history().fires().size(), control::FireHistory::kCapacity);
  EXPECT_EQ(tray.fires.size(), control::FireHistory::kCapacity);
  EXPECT_EQ(log.history().fires().back().pose, Pose::horns);  // the two oldest have gone
}

}  // namespace
}  // namespace gestly::app
