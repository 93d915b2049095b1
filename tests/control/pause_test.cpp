// The pause timeline on hand-stepped clocks: a monotonic one that drives the queue, and a wall clock that
// can jump ahead of it as it does across a suspend.
#include "control/pause.h"

#include <gtest/gtest.h>

#include <string>

#include "dispatch/manual_queue.h"

namespace gestly::control {
namespace {

constexpr double kStart = 1'800'000'000.0;  // a wall-clock moment, Unix seconds

// Stands in for the shell: each change re-applies, and the camera is released or taken only on a change
// of `wanted`, the way the watcher treats a repeated update.
struct PauseRig {
  dispatch::ManualClock monotonic{100.0};
  dispatch::ManualClock wall{kStart};
  dispatch::ManualQueue queue{monotonic};
  Pause pause{queue, wall};
  int changes = 0;
  int released = 0;
  int acquired = 0;
  bool cameraOn = true;

  dispatch::Subscription heard;

  PauseRig() {
    heard = pause.changed.connect([this] {
      ++changes;
      const bool wanted = !pause.paused();
      if (wanted != cameraOn) (wanted ? acquired : released)++;
      cameraOn = wanted;
    });
  }
  // Time passes while the machine is awake: both clocks move.
  void awake(double seconds) {
    wall.advance(seconds);
    queue.advance(seconds);
  }
  std::string status() const {
    return pause
        .statusText([](std::int64_t t) { return std::to_string(t - static_cast<std::int64_t>(kStart)); })
        .value_or("-");
  }
};

TEST(Pause, TimedPauseResumesAtItsTimeAndNotBefore) {
  for (const double seconds : {15.0 * 60, 3600.0, 30.0}) {
    PauseRig rig;
    rig.pause.pauseFor(seconds);
    EXPECT_TRUE(rig.pause.paused());
    EXPECT_EQ(rig.pause.until(), static_cast<std::int64_t>(kStart + seconds));
    EXPECT_EQ(rig.status(), "Paused until " + std::to_string(static_cast<int>(seconds)));
    rig.awake(seconds - 0.5);
    EXPECT_TRUE(rig.pause.paused()) << seconds;
    rig.awake(0.5);
    EXPECT_FALSE(rig.pause.paused()) << seconds;
    EXPECT_EQ(rig.pause.until(), std::nullopt);
    EXPECT_EQ(rig.status(), "-");
    EXPECT_EQ(rig.released, 1);
    EXPECT_EQ(rig.acquired, 1);
    EXPECT_EQ(rig.changes, 2);
  }
}

TEST(Pause, ResumesAfterSuspendWithoutWaitingForTheMonotonicDelay) {
  // The wall clock jumps an hour and a half while the monotonic clock stood still.
  {
    PauseRig rig;
    rig.pause.pauseFor(3600);
    rig.awake(60);
    rig.wall.advance(5400);
    rig.pause.check();  // the wake notification
    EXPECT_FALSE(rig.pause.paused());
    EXPECT_EQ(rig.acquired, 1);
  }
  {
    // No wake notification at all: the periodic re-check ends it within its period.
    PauseRig rig;
    rig.pause.pauseFor(3600);
    rig.wall.advance(5400);
    rig.queue.advance(29.9);
    EXPECT_TRUE(rig.pause.paused());
    rig.queue.advance(0.2);
    EXPECT_FALSE(rig.pause.paused());
    EXPECT_EQ(rig.released, 1);
    EXPECT_EQ(rig.acquired, 1);
  }
  {
    // A wake before the time changes nothing, and the pause still ends on time afterwards.
    PauseRig rig;
    rig.pause.pauseFor(900);
    rig.wall.advance(600);
    rig.pause.check();
    EXPECT_TRUE(rig.pause.paused());
    rig.awake(299);
    EXPECT_TRUE(rig.pause.paused());
    rig.awake(1);
    EXPECT_FALSE(rig.pause.paused());
    EXPECT_EQ(rig.changes, 2);
  }
}

TEST(Pause, UntilRestartNeverEndsByItself) {
  PauseRig rig;
  rig.pause.pauseUntilRestart();
  EXPECT_EQ(rig.status(), "Paused until Gestly restarts");
  EXPECT_EQ(rig.pause.until(), std::nullopt);
  EXPECT_EQ(rig.queue.pendingCount(), 0U);
  rig.wall.advance(1e7);
  rig.pause.check();
  rig.awake(86400);
  EXPECT_TRUE(rig.pause.paused());
  rig.pause.resume();
  EXPECT_FALSE(rig.pause.paused());
  EXPECT_EQ(rig.released, 1);
  EXPECT_EQ(rig.acquired, 1);
}

TEST(Pause, EarlyResumeCancelsTheTimer) {
  PauseRig rig;
  rig.pause.pauseFor(900);
  rig.awake(10);
  rig.pause.resume();
  EXPECT_FALSE(rig.pause.paused());
  rig.pause.resume();  // not paused: nothing
  rig.awake(3600);
  EXPECT_EQ(rig.changes, 2);
  EXPECT_EQ(rig.released, 1);
  EXPECT_EQ(rig.acquired, 1);
}

TEST(Pause, ANewPauseReplacesTheOldOneWithoutTouchingTheCamera) {
  PauseRig rig;
  rig.pause.pauseFor(3600);
  rig.awake(60);
  rig.pause.pauseFor(900);  // shorter: ends at 960 s, not 3600 s
  EXPECT_EQ(rig.status(), "Paused until 960");
  rig.awake(899);
  EXPECT_TRUE(rig.pause.paused());
  rig.awake(1);
  EXPECT_FALSE(rig.pause.paused());
  rig.awake(3600);  // the first pause's timer must not come back to life
  EXPECT_FALSE(rig.pause.paused());
  EXPECT_EQ(rig.released, 1);
  EXPECT_EQ(rig.acquired, 1);

  PauseRig longer;
  longer.pause.pauseFor(60);
  longer.pause.pauseUntilRestart();
  longer.awake(120);
  EXPECT_TRUE(longer.pause.paused());
  longer.pause.pauseUntilRestart();  // same state: no change reported
  longer.pause.pauseFor(30);
  EXPECT_EQ(longer.changes, 3);
  longer.awake(30);
  EXPECT_FALSE(longer.pause.paused());
  EXPECT_EQ(longer.released, 1);
  EXPECT_EQ(longer.acquired, 1);
}

TEST(Pause, ZeroOrNegativeDurationsAreIgnored) {
  PauseRig rig;
  rig.pause.pauseFor(0);
  rig.pause.pauseFor(-5);
  EXPECT_FALSE(rig.pause.paused());
  EXPECT_EQ(rig.changes, 0);
}

TEST(Pause, TheReportedEndIsNeverEarlierThanTheRealOne) {
  dispatch::ManualClock monotonic;
  dispatch::ManualClock wall{kStart + 0.25};
  dispatch::ManualQueue queue{monotonic};
  Pause pause{queue, wall};
  pause.pauseFor(60);
  EXPECT_EQ(pause.until(), static_cast<std::int64_t>(kStart) + 61);
}

}  // namespace
}  // namespace gestly::control
