// Decides when a gesture fires: a gesture (one of the five poses or an own gesture) must be held by the
// same hand position for `holdTime` seconds.
//
// Short detector drop-outs are bridged, moving the hand restarts the hold, and after a fire nothing else
// fires until the hand is lowered. Built-in poses and own gestures follow the same rules and count as one
// kind of thing: showing an own gesture keeps the hand "up" after a fire just as a pose does. A plain value
// owned by the camera watcher and used only on its queue (including changes of `holdTime` and `reset`);
// times are the caller's monotonic frame times in seconds.
#pragma once

#include <limits>
#include <optional>

#include "recognition/gesture_key.h"
#include "recognition/hand_reading.h"
#include "recognition/pose.h"

namespace gestly::recognition {

class HoldGesture {
 public:
  // After a fire, how long no enabled gesture must be seen before the next fire is possible.
  static constexpr double releaseTime = 0.6;
  // While armed, how long a run of frames without the gesture may last before the hold is dropped.
  static constexpr double gapTolerance = 0.3;
  // How far the wrist may move from where the hold began, in palm lengths of the current frame.
  static constexpr double maxDrift = 0.6;

  struct Held {
    GestureKey key;
    double since = 0;
    Point wrist;
    friend bool operator==(const Held&, const Held&) = default;
  };

  // Seconds a gesture must be held to fire. May change between calls; applies at once, also to a hold under
  // way.
  double holdTime = 0.5;

  // Feeds one analysed frame: the gesture shown by the first hand showing an enabled one and that hand's
  // reading (its pose, if any, is not looked at), or a null `shown` when no hand does. The key is only
  // read during the call. Times must not decrease between calls. Returns whether `shown` fires in this
  // frame.
  bool update(const GestureKey* shown, const HandReading& hand, double now);
  // The same for callers that know only the five poses: the reading of the first hand showing an enabled
  // pose, or absent when no hand does. Returns the pose that fires in this frame, if any.
  std::optional<Pose> update(std::optional<HandReading> reading, double now);
  // Back to armed with nothing held, as at construction; `holdTime` is kept.
  void reset();

  [[nodiscard]] const std::optional<Held>& held() const { return held_; }
  [[nodiscard]] double lastSeen() const { return lastSeen_; }
  [[nodiscard]] bool armed() const { return armed_; }

 private:
  std::optional<Held> held_;
  double lastSeen_ = -std::numeric_limits<double>::infinity();
  bool armed_ = true;
};

}  // namespace gestly::recognition
