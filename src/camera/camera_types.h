// The camera watcher as the application sees it: the values it reports (what a frame showed, whether it
// watches, which cameras there are), what it is asked to watch, and the one interface the application
// drives it through. CameraWatcher is the real one; the application's own tests use a fake.
//
// The values are plain, copied across queues and usable from any thread. The callbacks are set once on the
// main thread and are emitted only there; `update` may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dispatch/signal.h"
#include "recognition/hand_observation.h"
#include "recognition/own_gesture.h"
#include "recognition/pose.h"
#include "recognition/side.h"

namespace gestly::camera {

// What one analysed frame showed.
struct Sight {
  // Hands the detector found (0 to 2), including hands that gave no reading.
  std::int64_t hands = 0;
  // The pose of the first hand, in detector order, showing any of the five poses, enabled or not.
  std::optional<recognition::Pose> pose;
  // The side of that hand; without a posed hand, the side of the first hand that gave a reading.
  recognition::Side side = recognition::Side::unknown;
  // Without a built-in pose: the id of the own gesture (of those asked for) that the first hand matching
  // one shows; empty when none does. A hand showing one of the five, enabled or not, never matches one.
  std::string ownGesture = {};
  // The joints of the first hand that gave a reading and the analysed frame's width over its height, for
  // the recorder's sketch and takes. The aspect comes with every sight, with or without a hand.
  std::optional<recognition::HandObservation> hand = {};
  double aspect = 1;
  friend bool operator==(const Sight&, const Sight&) = default;
};

// Whether the watcher is watching (and with which camera), off, or without a usable camera.
struct State {
  enum class Kind : std::uint8_t { watching, off, noCamera };
  Kind kind = Kind::off;
  std::string camera;           // the camera's display name; empty unless watching
  std::string devicePath = {};  // the device node Gestly opened for it (V4L2); empty for PipeWire or unknown

  static State watching(std::string name, std::string devicePath = {}) {
    return {Kind::watching, std::move(name), std::move(devicePath)};
  }
  static State off() { return {Kind::off, {}, {}}; }
  static State noCamera() { return {Kind::noCamera, {}, {}}; }
  friend bool operator==(const State&, const State&) = default;
};

// One camera the user can choose: a stable id (kept when the camera is unplugged and plugged back) and the
// name shown to the user.
struct CameraInfo {
  std::string id;
  std::string name;
  std::string devicePath = {};  // the V4L2 device node Gestly opens itself, e.g. /dev/video0; empty otherwise
  friend bool operator==(const CameraInfo&, const CameraInfo&) = default;
};

// One of the user's own gestures, as the watcher matches it.
struct OwnGestureWatch {
  std::string id;  // the settings' id, stable over renames
  recognition::OwnGesture gesture;
  friend bool operator==(const OwnGestureWatch&, const OwnGestureWatch&) = default;
};

// What the application wants watched: a copy, so the watcher never reads the settings itself.
struct WatchRequest {
  bool wanted = false;
  std::optional<std::string> cameraID;  // absent: the system's default camera
  std::set<recognition::Pose> poses;    // the poses that may fire
  double holdTime = 0.5;
  bool reportSight = false;                       // report every analysed frame through onSight
  std::vector<OwnGestureWatch> ownGestures = {};  // the own gestures that may fire
  friend bool operator==(const WatchRequest&, const WatchRequest&) = default;
};

// What the watcher reports. Connected on the main thread; emitted only there.
struct WatcherCallbacks {
  dispatch::Signal<recognition::Pose, recognition::Side> onTrigger;
  // One of the request's own gestures fired, by its id.
  dispatch::Signal<const std::string&, recognition::Side> onOwnTrigger;
  dispatch::Signal<const State&> onState;
  dispatch::Signal<const Sight&> onSight;
  // A known pose that may not fire was held for the hold time: told once per hold, so the log can say
  // why nothing happened.
  dispatch::Signal<recognition::Pose> onHeldSwitchedOff;
};

class Watcher : public WatcherCallbacks {
 public:
  Watcher() = default;
  virtual ~Watcher() = default;
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Returns at once; the request takes effect on the watcher's own queue and is reported through onState.
  virtual void update(const WatchRequest& request) = 0;
  // The cameras the user can choose from, in the order the system lists them. Any thread.
  virtual std::vector<CameraInfo> cameras() = 0;
};

}  // namespace gestly::camera
