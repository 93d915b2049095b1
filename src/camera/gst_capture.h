// The capture service on GStreamer: cameras found by a GstDeviceMonitor on "Video/Source", and one
// pipeline per attached camera (gst_capture_pipeline.h), its format chosen from the camera's caps
// (capture_format.h), delivering RGB frames to the watcher's queue. Frames larger than maxFrameSide are
// never negotiated, and the camera's format is logged each time capture starts.
//
// Owned by the application (or a test) and borrowed by the camera watcher; it must outlive the watcher.
// The device list is read on any thread; the session operations run on the watcher's queue. Plug, unplug
// and pipeline errors are noticed on GStreamer's threads (synchronous bus handlers) and handed to the
// notification handlers there; whatever a handler throws is logged and stops at the callback. Frames are
// never stored: each one is converted, analysed and released.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera/capture_service.h"

namespace gestly::camera {

class GstCapture final : public CaptureService {
 public:
  // Initialises GStreamer if needed and starts following cameras.
  GstCapture();
  ~GstCapture() override;
  GstCapture(const GstCapture&) = delete;
  GstCapture& operator=(const GstCapture&) = delete;

  std::vector<CameraInfo> cameras() override;
  std::optional<CameraDevice> device(const std::string& id) override;
  std::optional<CameraDevice> defaultDevice() override;

  bool attachInput(const std::string& id) override;
  void removeInputs() override;
  bool addOutput(FrameOutput& output, dispatch::Queue& queue) override;
  void removeOutput() override;
  void setLowestFrameRate() override;
  void start(std::stop_token giveUp) override;
  void stop() override;
  bool isRunning() override;
  void setEvents(CaptureEvents events) override;

  // The frame format asked of the attached camera (caps text), empty without one. For tests and diagnostics.
  std::string requestedFormat();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gestly::camera
