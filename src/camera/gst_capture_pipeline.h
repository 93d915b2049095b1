// The capture pipeline for one camera, `source ! size limit [! jpegdec ! size limit] ! videoconvert !
// videoscale ! caps ! appsink`, built from the format chosen for it, and the GStreamer side of that
// choice: a device's caps described as plain offered formats.
//
// Used by GstCapture only, on the watcher's queue. The pipeline handle owns the pipeline and every
// element in it; releasing it stops the pipeline and detaches its bus handler, so that no callback runs
// once it is gone. Callbacks that GStreamer calls from C go through `guarded`, which an exception never
// leaves.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "camera/capture_format.h"
#include "camera/gst_handles.h"

namespace gestly::camera {

struct PipelineRelease {
  void operator()(GstElement* pipeline) const noexcept;
};
using PipelinePtr = std::unique_ptr<GstElement, PipelineRelease>;

// Where the pipeline's frames and messages go; `data` is handed to each.
struct CaptureHooks {
  GstFlowReturn (*newSample)(GstAppSink* sink, gpointer data) = nullptr;
  // Before anything decodes or converts a frame: dropping it there costs nothing.
  GstPadProbeCallback frameArrival = nullptr;
  // Synchronous, on whichever thread posted the message.
  GstBusSyncHandler message = nullptr;
  gpointer data = nullptr;
};

struct CapturePipeline {
  PipelinePtr pipeline;
  GstElement* filter = nullptr;  // the caps asking for the frames' format; the pipeline holds it
};

// Absent when the device gives no source or an element is missing or will not link.
std::optional<CapturePipeline> buildCapturePipeline(GstDevice& device, const CaptureFormat& format,
                                                    const CaptureHooks& hooks);

// Absent when the device does not say what it offers.
std::optional<std::vector<OfferedFormat>> describeCaps(const GstCaps* caps);

void logCallbackFault(const char* callback, const char* what) noexcept;

// Runs a callback's body, logging whatever it throws and handing GStreamer `fallback` instead.
template <typename Result, typename Body>
Result guarded(const char* callback, Result fallback, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    logCallbackFault(callback, e.what());
  } catch (...) {
    logCallbackFault(callback, "unknown exception");
  }
  return fallback;
}

}  // namespace gestly::camera
