// The recorder dialog on the test's X server, fed by a fake camera stepped on a manual queue: the camera
// watcher's side of the feed is an observer list the dialog subscribes to while it shows.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "dispatch/manual_queue.h"
#include "dispatch/observers.h"
#include "recorded_hands.h"
#include "ui/own_gesture_recorder.h"
#include "ui_fixture.h"

namespace gestly::ui::testing {

struct RecorderRig {
  dispatch::ManualClock clock{50};
  dispatch::ManualQueue queue{clock};
  dispatch::ObserverList<const HandFrame&> frames;  // the camera watcher's side of the feed
  FakeCamera camera{clock, queue, [this](const HandFrame& frame) { frames.notify(frame); }};
  OwnGestureRecorder dialog;

  explicit RecorderRig(std::vector<KnownGesture> others = {})
      : dialog(
            [this](std::function<void(const HandFrame&)> frame) {
              return frames.subscribe(std::move(frame));
            },
            queue, clock, std::move(others)) {
    camera.aspect = 4.0 / 3.0;  // as most webcams give it
    dialog.show();
    EXPECT_TRUE(spinUntil([&] { return dialog.isVisible(); }));
  }
  void holdThrough(const HandPoints& points) { camera.hold(8.2, points); }
};

}  // namespace gestly::ui::testing
