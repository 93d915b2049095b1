// The per-frame path of the camera watcher: pacing, hand detection, reading each hand, matching the hands
// that show none of the five poses against the own gestures asked for, the sight report, the hold gesture
// and the announcement of a fired gesture. While no hand is followed, a still scene skips
// the detector (StillScene) and gives the last "no hand" again, which is what an empty room costs.
//
// `admit` alone decides pacing: a caller hands `captureOutput` only frames it admitted, with the time
// `admit` gave. A frame costs no allocation beyond the hands the detector returns and the reports posted.
// While the followed hand holds its gesture still (a pose or an own gesture alike), and after a fire until
// the hand is lowered, only some of the frames the pacing would take are analysed (steadyInterval apart),
// plus the one on which the hold would fire, so that a gesture fires on the same frame as at the full pace.
//
// Owned by CameraWatcher (and used on its own by gestly-replay). Everything except `admit` runs on the
// watcher's queue; `admit` runs on the capture's thread, one frame at a time, and reads and writes only
// the pacing state, which is published atomically. Reports go to the main queue in blocks that read the
// callback when they run.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "camera/camera_types.h"
#include "camera/capture_service.h"
#include "camera/still_scene.h"
#include "dispatch/clock.h"
#include "dispatch/outlet.h"
#include "dispatch/queue.h"
#include "recognition/gesture_key.h"
#include "recognition/hand_detector.h"
#include "recognition/hand_reader.h"
#include "recognition/hold_gesture.h"
#include "recognition/own_gesture.h"
#include "recognition/pose.h"

namespace gestly::camera {

// Posts blocks to the main queue that reach the callbacks only while their owner is alive.
class Announcer {
 public:
  Announcer(dispatch::Queue& mainQueue, WatcherCallbacks& callbacks)
      : outlet_(mainQueue), callbacks_(callbacks) {}
  Announcer(const Announcer&) = delete;
  Announcer& operator=(const Announcer&) = delete;

  void post(std::function<void(WatcherCallbacks&)> call) {
    outlet_.post([callbacks = &callbacks_, call = std::move(call)] { call(*callbacks); });
  }

 private:
  dispatch::Outlet outlet_;
  WatcherCallbacks& callbacks_;
};

class FrameAnalysis final : public FrameOutput {
 public:
  // Least spacing of analysed frames once no hand has been seen for 2 s, and while hands are about.
  static constexpr double idleInterval = 0.25;
  static constexpr double activeInterval = 0.08;
  // How long after the last frame with a hand the fast pacing lasts.
  static constexpr double activeSpell = 2.0;
  // Least spacing of analysed frames while the followed hand holds its pose still (about 6 a second, or
  // every other frame the fast pacing takes): the shortest hold time, 0.3 s, still gets three readings
  // (its first frame, the one that confirms the pose, and the one it fires on).
  static constexpr double steadyInterval = 0.16;

  // The clock is borrowed; `announcer` must outlive this object.
  FrameAnalysis(const dispatch::Clock& clock, std::unique_ptr<recognition::HandDetector> detector,
                bool verbose, Announcer& announcer);

  std::optional<double> admit() override;
  void captureOutput(const Frame& frame) override;

  // The watcher's settings, changed only on its queue.
  std::set<recognition::Pose> poses;
  bool reportSight = false;
  // The own gestures that may fire. Builds the matcher the frames use, so it costs only when the list
  // changes; a hold of a gesture no longer in the list ends on the next frame, as when a pose is switched
  // off.
  void setOwnGestures(const std::vector<OwnGestureWatch>& gestures);
  // The hold time from the settings; it applies at once, also to a hold under way.
  void setHoldTime(double seconds);
  // Drops the hold and any lock-out after a fire, as when watching is switched off.
  void resetGesture();
  [[nodiscard]] const recognition::HoldGesture& gesture() const { return gesture_; }

  [[nodiscard]] bool verbose() const { return verbose_; }
  // Forgets what the detector tracked and the last still scene (a new camera shows another scene).
  void resetTracking();

 private:
  [[nodiscard]] bool isDue(double now);
  // One hand that gave a reading, kept for the length of a frame.
  struct Seen {
    recognition::HandReading reading;
    const recognition::HandObservation* hand = nullptr;
    std::optional<std::size_t> own;  // the own gesture it shows (an index into ownKeys_), never with a pose
  };

  // Whether the gesture the followed hand shows after this frame (null: none that may fire) lets the next
  // frames be analysed at the steady pace.
  void publishSteadiness(const recognition::GestureKey* candidate, double now);
  // The detector's answer for a due frame, or the last "no hand" again for a still scene.
  std::optional<std::vector<recognition::HandObservation>> detect(const recognition::ImageView& image,
                                                                  double now);

  const dispatch::Clock& clock_;
  std::unique_ptr<recognition::HandDetector> detector_;
  const bool verbose_;
  Announcer& announcer_;
  recognition::HoldGesture gesture_;
  // Written only on the queue; atomic so that `admit` can read them on the capture's thread.
  std::atomic<double> lastProcessed_{0};
  std::atomic<double> lastHandSeen_{0};
  // The last frame the full pacing took: analysed (written on the queue), or passed over at the steady
  // pace (written by `admit`).
  std::atomic<double> lastDue_{0};
  // Whether the steady pace applies, and when the hold under way began and how long it must last (the
  // start is infinite while no hold can fire).
  std::atomic<bool> steady_{false};
  std::atomic<double> holdSince_{0};
  std::atomic<double> holdFor_{gesture_.holdTime};

  // Queue-owned: the palm detector's gate and the per-frame buffers, kept so that a frame allocates nothing.
  StillScene scene_;
  bool following_ = false;  // the detector's last answer had a hand, which it now follows
  std::vector<Seen> seen_;
  // The request's own gestures: the matcher and, by its gesture index, the keys the hold is fed.
  recognition::OwnGestureMatcher ownMatcher_;
  std::vector<recognition::GestureKey> ownKeys_;
  // The five poses' keys, by the pose's value, so that feeding the hold a pose copies nothing.
  std::array<recognition::GestureKey, recognition::allPoses.size()> poseKeys_;
  // The pose held that may not fire, since when, and whether that hold was already told.
  std::optional<recognition::Pose> offPose_;
  double offSince_ = 0;
  bool offTold_ = false;
};

}  // namespace gestly::camera
