// The capture service as the camera watcher needs it: the camera list, one camera attached as the only
// input, a frame output, start and stop, and the plug, unplug and error notifications.
//
// GstCapture is the real implementation; tests of the watcher's logic use a fake. The watcher borrows the
// service, which must outlive it. The session operations (attachInput to isRunning) are called only from
// the watcher's queue and may block; the camera list may be read from any thread. Notifications come on
// whatever thread noticed the event.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "camera/camera_types.h"
#include "dispatch/queue.h"
#include "recognition/hand_detector.h"

namespace gestly::camera {

struct CameraDevice {
  std::string id;
  std::string name;
  bool connected = false;
  std::string devicePath = {};  // the V4L2 node Gestly opens itself; empty for PipeWire or unknown
  friend bool operator==(const CameraDevice&, const CameraDevice&) = default;
};

// The largest picture side taken from a camera or a file, far above any webcam: a frame declaring more
// is refused before anything is allocated for it.
inline constexpr int maxFrameSide = 8192;

// One captured frame, borrowed for the duration of the call. `image` is absent when the frame carried no
// picture; `time` is the clock reading taken when the frame arrived.
struct Frame {
  std::optional<recognition::ImageView> image;
  double time = 0;
};

// Where frames go. The capture asks `admit` as a frame arrives (on its own thread) so that frames that are
// not due are dropped before they are converted; admitted frames reach `captureOutput` on the queue given
// to addOutput, one at a time: a frame that arrives while another is being analysed is dropped.
class FrameOutput {
 public:
  virtual ~FrameOutput() = default;
  // Any thread. The arrival time of a frame arriving now, or absent when such a frame is not due.
  virtual std::optional<double> admit() = 0;
  // On the output queue.
  virtual void captureOutput(const Frame& frame) = 0;
};

struct CaptureEvents {
  std::function<void()> deviceConnected;
  std::function<void()> deviceDisconnected;
  // The error's description, absent when the service could not tell.
  std::function<void(std::optional<std::string>)> runtimeError;
};

class CaptureService {
 public:
  virtual ~CaptureService() = default;

  // The cameras the user can choose from, in the order the platform lists them. Any thread.
  virtual std::vector<CameraInfo> cameras() = 0;
  // The camera with this id, if the service knows it (a known camera may be disconnected).
  virtual std::optional<CameraDevice> device(const std::string& id) = 0;
  // The system's default camera: the first listed.
  virtual std::optional<CameraDevice> defaultDevice() = 0;

  // Makes this camera the only input, asking for 640x480 frames when it offers them and never for frames
  // beyond maxFrameSide. False when it cannot be opened or offers only such frames; the session is then
  // left without input.
  virtual bool attachInput(const std::string& id) = 0;
  // Removes every input.
  virtual void removeInputs() = 0;
  // Adds the frame output; done once per watcher. Frames are handed to `output` on `queue`.
  virtual bool addOutput(FrameOutput& output, dispatch::Queue& queue) = 0;
  // Takes the output away again; no frame reaches it after this returns. Called on the output queue.
  virtual void removeOutput() = 0;
  // Sets the attached camera to the lowest frame rate it offers for the chosen size.
  virtual void setLowestFrameRate() = 0;
  // Starts capture and waits until frames flow (or the start fails). A stop requested on `giveUp` (from
  // any thread) makes a start still waiting give up at once and leave the session stopped.
  virtual void start(std::stop_token giveUp) = 0;
  virtual void stop() = 0;
  [[nodiscard]] virtual bool isRunning() = 0;

  // Replaces the notification handlers; pass {} to stop them. Once this returns, the old handlers are not
  // running and will not be called again.
  virtual void setEvents(CaptureEvents events) = 0;
};

}  // namespace gestly::camera
