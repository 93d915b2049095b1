// A real CameraWatcher on a fake capture service, a hand-stepped clock and main queue, and a scripted
// detector. Frames are handed over one at a time and the watcher's queue is drained after each.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "camera/camera_watcher.h"
#include "camera_fakes.h"
#include "dispatch/clock.h"
#include "dispatch/manual_queue.h"
#include "dispatch/observers.h"
#include "test_env.h"

namespace gestly::camera {

// Failures show what a sight says rather than its bytes.
inline void PrintTo(const Sight& sight, std::ostream* out) {
  *out << "{hands " << sight.hands << ", pose "
       << (sight.pose ? std::string(recognition::rawValue(*sight.pose)) : std::string("none")) << ", side "
       << recognition::sideWord(sight.side) << ", own '" << sight.ownGesture << "', "
       << (sight.hand ? "a hand" : "no hand") << ", aspect " << sight.aspect << "}";
}

}  // namespace gestly::camera

namespace gestly::camera::testing {

class WatcherFixture : public ::testing::Test {
 protected:
  using Pose = recognition::Pose;

  dispatch::ManualClock clock{100.0};
  dispatch::ManualQueue mainQueue{clock};
  FakeCaptureService capture;
  std::shared_ptr<ScriptedDetector::Shared> script = std::make_shared<ScriptedDetector::Shared>();
  std::unique_ptr<CameraWatcher> watcher;
  TestImage image;
  int frames_ = 0;  // frames shown by frameAt

  // What reached the main thread, in order: "sight", "trigger", "own trigger", "state".
  std::vector<std::string> order;
  std::vector<Sight> sights;
  std::vector<std::pair<Pose, recognition::Side>> triggers;
  std::vector<std::pair<std::string, recognition::Side>> ownTriggers;
  // The own gestures every request from watch() and update() asks for.
  std::vector<OwnGestureWatch> ownGestures;
  std::vector<State> states;

  static std::set<Pose> all() { return {recognition::allPoses.begin(), recognition::allPoses.end()}; }

  void SetUp() override { capture.devices = {{"cam-1", "Desk Camera", true}}; }
  void TearDown() override { watcher.reset(); }

  void makeWatcher(bool verbose = false) {
    watcher = std::make_unique<CameraWatcher>(mainQueue, clock, std::make_unique<ScriptedDetector>(script),
                                              capture, verbose);
    subscriptions.push_back(watcher->onSight.connect([this](const Sight& s) {
      order.emplace_back("sight");
      sights.push_back(s);
    }));
    subscriptions.push_back(watcher->onTrigger.connect([this](Pose p, recognition::Side side) {
      order.emplace_back("trigger");
      triggers.emplace_back(p, side);
    }));
    subscriptions.push_back(
        watcher->onOwnTrigger.connect([this](const std::string& id, recognition::Side side) {
          order.emplace_back("own trigger");
          ownTriggers.emplace_back(id, side);
        }));
    subscriptions.push_back(watcher->onState.connect([this](const State& s) {
      order.emplace_back("state");
      states.push_back(s);
    }));
  }

  void settle() {
    watcher->queue().drain();
    mainQueue.runPending();
  }

  void update(bool wanted, std::optional<std::string> camera = std::nullopt, std::set<Pose> poses = all(),
              double hold = 0.5, bool reportSight = true) {
    watcher->update({wanted, std::move(camera), std::move(poses), hold, reportSight, ownGestures});
    settle();
  }

  // Starts watching with every pose enabled, unless told otherwise.
  void watch(std::set<Pose> poses = all(), double hold = 0.5, bool reportSight = true, bool verbose = false) {
    makeWatcher(verbose);
    watcher->update({true, std::nullopt, std::move(poses), hold, reportSight, ownGestures});
    settle();
    ASSERT_EQ(states.size(), 1U);
    states.clear();
    order.clear();
  }

  // A frame arriving at time t; answers whether it was analysed. Each frame shows a bar a little further
  // on, so no two frames in a row look alike and every analysed frame reaches the detector.
  bool frameAt(double t, bool withImage = true) {
    ++frames_;
    std::fill(image.pixels.begin(), image.pixels.end(), std::uint8_t{128});
    for (std::size_t row = 0; row < 32; ++row) {
      for (std::size_t x = 0; x < 3; ++x) {
        const std::size_t column = static_cast<std::size_t>(frames_ % 29) + x;
        for (std::size_t c = 0; c < 3; ++c) image.pixels[(row * 32 + column) * 3 + c] = 255;
      }
    }
    return frameShowing(t, withImage ? std::optional(image.view()) : std::nullopt);
  }
  // A frame of the test's own picture arriving at time t; answers whether the detector ran on it.
  bool frameShowing(double t, std::optional<recognition::ImageView> picture) {
    clock.set(t);
    const int before = detectCalls();
    capture.deliver(picture);
    settle();
    return detectCalls() > before;
  }

  int detectCalls() {
    std::lock_guard lock(script->mutex);
    return script->calls;
  }

  void showNext(std::vector<recognition::HandObservation> hands) {
    std::lock_guard lock(script->mutex);
    script->script.emplace_back(std::move(hands));
  }

  void showAlways(std::optional<std::vector<recognition::HandObservation>> hands) {
    std::lock_guard lock(script->mutex);
    script->fallback = std::move(hands);
  }
  std::vector<dispatch::Subscription> subscriptions;  // last: goes first
};

}  // namespace gestly::camera::testing
