// The session side of the real watcher on a fake capture service: choosing, attaching, starting and
// stopping, following plugs and errors, and reporting the state.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support.h"
#include "watcher_fixture.h"

namespace gestly::camera::testing {
namespace {

using recognition::Pose;
using SessionTest = WatcherFixture;

// A camera whose first start hangs until the test opens the gate or, when it heeds it, the start is given
// up (or ten seconds pass, for a watcher that never gives up).
struct SlowStart {
  std::mutex mutex;
  std::condition_variable_any changed;
  bool open = false;
  bool entered = false;
  bool gaveUp = false;

  std::function<void(std::stop_token)> hook(bool heedGiveUp) {
    return [this, heedGiveUp](std::stop_token giveUp) {
      std::unique_lock lock(mutex);
      if (entered) return;
      entered = true;
      changed.notify_all();
      if (!heedGiveUp) giveUp = {};
      changed.wait_for(lock, giveUp, std::chrono::seconds(10), [this] { return open; });
      gaveUp = giveUp.stop_requested() && !open;
    };
  }
  void awaitEntered() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return entered; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// A fresh watcher already counts as off, so asking for off changes nothing and must neither report
// nor touch the capture service.
TEST_F(SessionTest, NotWantingOnAFreshWatcherIsSilent) {
  makeWatcher();
  update(false);
  EXPECT_TRUE(states.empty());
  EXPECT_TRUE(logMessages().empty());
  EXPECT_TRUE(capture.calls.empty());
}

TEST_F(SessionTest, WatchingTheSameCameraTwiceAttachesAndAnnouncesOnce) {
  makeWatcher();
  update(true);
  update(true);
  EXPECT_EQ(states, std::vector{State::watching("Desk Camera")});
  EXPECT_EQ(logCount("watching with Desk Camera"), 1);
  EXPECT_EQ(capture.countOf("attach cam-1"), 1);
  EXPECT_EQ(capture.countOf("start"), 1);
  // The full order matters: old inputs go before the new one is attached, and the output and frame
  // rate are set before the session starts. The second update adds no call.
  EXPECT_EQ(capture.calls,
            (std::vector<std::string>{"remove inputs", "attach cam-1", "add output", "frame rate", "start"}));
}

TEST_F(SessionTest, AMissingPreferredCameraFallsBackToTheDefaultUntilItIsPluggedIn) {
  makeWatcher();
  // No camera with this id is listed yet, so the watcher takes the default but must remember the
  // wish for later.
  update(true, "cam-2");
  EXPECT_EQ(states, std::vector{State::watching("Desk Camera")});
  capture.connect({"cam-2", "Travel Camera", true});
  // The watcher reacts on its own queue, so the test settles before it reads the results.
  settle();
  EXPECT_EQ(states.back(), State::watching("Travel Camera"));
  EXPECT_EQ(capture.attached, "cam-2");
  EXPECT_EQ(logCount("watching with Travel Camera"), 1);
  EXPECT_EQ(capture.countOf("add output"), 1);  // the output stays across camera changes
}

TEST_F(SessionTest, UnpluggingTheOnlyCameraStopsAndPluggingOneBackWatchesAgain) {
  makeWatcher();
  update(true);
  capture.disconnect("cam-1");
  settle();
  EXPECT_EQ(states.back(), State::noCamera());
  EXPECT_EQ(logCount("no usable camera"), 1);
  // The fake does not clear the attachment on an unplug, so an empty value here shows that the
  // watcher itself removed the input.
  EXPECT_FALSE(capture.attached);
  EXPECT_EQ(capture.calls.back(), "remove inputs");
  capture.connect({"cam-1", "Desk Camera", true});
  settle();
  EXPECT_EQ(states,
            (std::vector{State::watching("Desk Camera"), State::noCamera(), State::watching("Desk Camera")}));
  EXPECT_EQ(logCount("watching with Desk Camera"), 2);
  EXPECT_TRUE(capture.running);
}

// States are compared by camera name, not by id. The second update really changes the attached
// camera, but the new state equals the old one, so it is neither reported nor logged.
TEST_F(SessionTest, SwitchingToACameraWithTheSameNameIsNotAnnounced) {
  capture.devices.push_back({"cam-2", "Desk Camera", true});
  makeWatcher();
  update(true, "cam-1");
  update(true, "cam-2");
  EXPECT_EQ(capture.attached, "cam-2");
  EXPECT_EQ(states.size(), 1U);
  EXPECT_EQ(logCount("watching with Desk Camera"), 1);
}

TEST_F(SessionTest, ARuntimeErrorWithoutDescriptionLogsUnknownAndRestartsTwoSecondsLater) {
  makeWatcher();
  update(true);
  capture.failAtRuntime(std::nullopt);
  EXPECT_EQ(logCount("camera session error: unknown"), 1);
  // Time on the main queue is moved by hand: 0.01 s before the delay ends nothing may have
  // restarted, and the last 0.01 s reaches it exactly.
  mainQueue.advance(CameraWatcher::retryDelay - 0.01);
  settle();
  EXPECT_FALSE(capture.running);
  EXPECT_EQ(capture.countOf("start"), 1);
  mainQueue.advance(0.01);
  settle();
  EXPECT_TRUE(capture.running);
  EXPECT_EQ(capture.countOf("start"), 2);
  // The retry starts the session again on the input it still has, so starts go to two while
  // attaches stay at one.
  EXPECT_EQ(capture.countOf("attach cam-1"), 1);
  EXPECT_EQ(states.size(), 1U);  // still watching the same camera: nothing to announce
}

TEST_F(SessionTest, ARetryDueAfterTheWatcherIsGoneDoesNothing) {
  makeWatcher();
  update(true);
  capture.failAtRuntime("device went away");
  watcher.reset();
  // Copied after the reset, because tearing the watcher down makes calls of its own; the
  // comparison is about what the late retry adds.
  const auto calls = capture.calls;
  mainQueue.advance(CameraWatcher::retryDelay);
  EXPECT_EQ(capture.calls, calls);
}

TEST_F(SessionTest, ARuntimeErrorLogsItsDescription) {
  makeWatcher();
  update(true);
  capture.failAtRuntime("device went away");
  EXPECT_EQ(logCount("camera session error: device went away"), 1);
}

TEST_F(SessionTest, SwitchingOffMidHoldDropsTheHoldAndOnAgainKeepsTheCamera) {
  watch();
  showAlways(std::vector{hand(Pose::peace)});
  // Frames at 100.0 to 100.3 hold the pose for 0.3 s, which is short of the 0.5 s needed to
  // trigger.
  for (int i = 0; i < 4; ++i) frameAt(100.0 + i * 0.1);  // held 0.3 s
  update(false);
  EXPECT_EQ(states.back(), State::off());
  EXPECT_EQ(logCount("stopped watching"), 1);
  EXPECT_FALSE(capture.running);
  EXPECT_EQ(capture.attached, "cam-1");  // stays attached for the next start
  update(true);
  EXPECT_EQ(capture.countOf("attach cam-1"), 1);
  EXPECT_EQ(states.back(), State::watching("Desk Camera"));
  // The earlier hold is gone: a new one needs the full 0.5 s from here.
  for (int i = 0; i < 5; ++i) frameAt(100.4 + i * 0.1);
  // Frames at 100.4 to 100.8 make a new hold of 0.4 s. Had the old one survived, it would have
  // lasted 0.8 s since 100.0 and triggered by now. The frame at 100.9 completes the 0.5 s.
  EXPECT_TRUE(triggers.empty());
  frameAt(100.9);
  EXPECT_EQ(triggers.size(), 1U);
}

TEST_F(SessionTest, ACameraThatCannotBeOpenedLeavesNoCamera) {
  capture.unopenable = {"cam-1"};
  makeWatcher();
  update(true);
  EXPECT_EQ(states, std::vector{State::noCamera()});
  const auto lines = logMessages();
  // The specific reason is logged before the resulting state.
  EXPECT_EQ(lines, (std::vector<std::string>{"cannot open Desk Camera", "no usable camera"}));
  // The next reconcile tries again, without logging the state a second time.
  update(true);
  // Two attach attempts but one log line: the attempt is repeated, while the unchanged state stays
  // quiet.
  EXPECT_EQ(capture.countOf("attach cam-1"), 2);
  EXPECT_EQ(logCount("no usable camera"), 1);
}

// Attaching succeeds here and the output is what fails. The reported state is the same as for a
// camera that cannot be opened; the first log line tells the two apart.
TEST_F(SessionTest, ARefusedOutputLeavesNoCamera) {
  capture.refuseOutput = true;
  makeWatcher();
  update(true);
  EXPECT_EQ(states, std::vector{State::noCamera()});
  EXPECT_EQ(logMessages(),
            (std::vector<std::string>{"cannot read frames from Desk Camera", "no usable camera"}));
}

// start() returns nothing, so the watcher has to check whether the session runs. Since the input
// is kept, the second update needs just another start, and the attach count stays at one.
TEST_F(SessionTest, ASessionThatDoesNotRunKeepsItsInputAndReportsNoCamera) {
  capture.refuseStart = true;
  makeWatcher();
  update(true);
  EXPECT_EQ(states, std::vector{State::noCamera()});
  EXPECT_EQ(capture.attached, "cam-1");
  capture.refuseStart = false;
  update(true);
  EXPECT_EQ(states.back(), State::watching("Desk Camera"));
  EXPECT_EQ(capture.countOf("attach cam-1"), 1);
}

TEST_F(SessionTest, WantingWithoutAnyCameraReportsNoCameraAndOffAfterwards) {
  capture.devices.clear();
  makeWatcher();
  update(true);
  EXPECT_EQ(states, std::vector{State::noCamera()});
  update(false);
  // Off is reported here, unlike on a fresh watcher, because noCamera was reported before it and
  // the state really changes.
  EXPECT_EQ(states, (std::vector{State::noCamera(), State::off()}));
  EXPECT_EQ(logMessages(), (std::vector<std::string>{"no usable camera", "stopped watching"}));
}

TEST_F(SessionTest, TheHoldTimeComesFromTheLatestUpdate) {
  watch(all(), 2.0);
  showAlways(std::vector{hand(Pose::horns)});
  // The last frame is at 100.9, a hold of 0.9 s: past 0.5 s but short of the 2.0 s in force.
  for (int i = 0; i < 10; ++i) frameAt(100.0 + i * 0.1);
  EXPECT_TRUE(triggers.empty());
  // Changing the hold time must not restart the hold. The next frame at 101.0 makes it 1.0 s long,
  // which is over the new limit and triggers at once.
  update(true, std::nullopt, all(), 0.5);
  frameAt(101.0);
  EXPECT_EQ(triggers.size(), 1U);
}

TEST_F(SessionTest, DestroyingTheWatcherStopsCaptureAndTakesTheOutputAway) {
  makeWatcher();
  update(true);
  watcher.reset();
  EXPECT_FALSE(capture.running);
  EXPECT_EQ(capture.countOf("remove output"), 1);
  // The fake outlives the watcher, so a handler still stored in it would call into a destroyed
  // object; the watcher must clear its handlers when it goes.
  capture.connect({"cam-2", "Travel Camera", true});  // no handler is left to call
}

TEST_F(SessionTest, RequestsDuringASlowStartAreMergedAndOnlyTheLastOneIsFollowed) {
  struct Case {
    int requests;
    bool last;
  };
  for (const Case c : {Case{4, false}, Case{11, true}, Case{10'000, false}}) {
    SCOPED_TRACE(c.requests);
    capture.calls.clear();
    SlowStart slow;
    capture.duringStart = slow.hook(/*heedGiveUp=*/false);  // busy until released, whatever comes
    makeWatcher();
    watcher->update({true, std::nullopt, all(), 0.5, true});
    slow.awaitEntered();
    // Alternating requests ending in `last`, as a burst of toggles would send them.
    for (int i = c.requests; i > 0; --i)
      watcher->update({(i % 2 == 1) == c.last, std::nullopt, all(), 0.5, true});
    slow.release();
    settle();
    // The first start counts as given up (the camera was not wanted all along); then only the last
    // request is followed: one more start, once requests have stopped for the settle time, when it wants
    // the camera.
    if (c.last) {
      EXPECT_TRUE(gestly::testing::waitUntil([&] {
        settle();
        return !states.empty();
      }));
    }
    EXPECT_EQ(capture.countOf("start"), c.last ? 2 : 1);
    EXPECT_EQ(capture.running, c.last);
    // Never watching before: nothing to announce when it ends off.
    EXPECT_EQ(states.empty() ? State::Kind::off : states.back().kind,
              c.last ? State::Kind::watching : State::Kind::off);
    watcher.reset();
    states.clear();
  }
}

TEST_F(SessionTest, AStartNoLongerWantedGivesUpAtOnceAndOneStillWantedGoesOn) {
  for (const bool stillWanted : {false, true}) {
    SCOPED_TRACE(stillWanted);
    capture.calls.clear();
    SlowStart slow;
    capture.duringStart = slow.hook(/*heedGiveUp=*/true);
    makeWatcher();
    watcher->update({true, std::nullopt, all(), 0.5, true});
    slow.awaitEntered();
    // Only the hold time changes, or watching is switched off.
    watcher->update({stillWanted, std::nullopt, all(), 1.5, true});
    if (stillWanted) slow.release();
    settle();
    EXPECT_EQ(slow.gaveUp, !stillWanted);
    EXPECT_EQ(capture.countOf("start"), 1);
    EXPECT_EQ(capture.running, stillWanted);
    EXPECT_EQ(states.empty() ? State::Kind::off : states.back().kind,
              stillWanted ? State::Kind::watching : State::Kind::off);
    watcher.reset();
    states.clear();
  }
}

TEST_F(SessionTest, DestroyingTheWatcherGivesUpASlowStartAndSkipsTheQueuedRequests) {
  SlowStart slow;  // never released: only giving up ends the start
  capture.duringStart = slow.hook(/*heedGiveUp=*/true);
  makeWatcher();
  watcher->update({true, std::nullopt, all(), 0.5, true});
  slow.awaitEntered();
  // Still wanted: only the end makes the start pointless.
  for (int i = 0; i < 1000; ++i) watcher->update({true, std::nullopt, all(), 0.5 + i * 0.001, true});
  watcher.reset();
  EXPECT_TRUE(slow.gaveUp);
  EXPECT_EQ(capture.countOf("start"), 1);
  EXPECT_FALSE(capture.running);
  EXPECT_EQ(capture.countOf("remove output"), 1);
}

}  // namespace
}  // namespace gestly::camera::testing
