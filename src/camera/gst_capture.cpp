#include "camera/gst_capture.h"

// GLib's and GStreamer's cast and type macros are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "camera/capture_format.h"
#include "camera/gst_capture_pipeline.h"
#include "camera/gst_handles.h"
#include "log/log.h"

namespace gestly::camera {
namespace {

constexpr GstClockTime stateChangeTimeout = 5 * GST_SECOND;
constexpr GstClockTime startWaitSlice = 50 * GST_MSECOND;

// Stops following cameras before the monitor goes: no device message reaches a handler after this.
struct MonitorRelease {
  void operator()(GstDeviceMonitor* monitor) const noexcept {
    gst_device_monitor_stop(monitor);
    const GstBusPtr bus(gst_device_monitor_get_bus(monitor));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    gst_object_unref(monitor);
  }
};

std::optional<std::string> stringProperty(const GstStructure* props, const char* key) {
  if (props == nullptr) return std::nullopt;
  const char* value = gst_structure_get_string(props, key);
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

// The by-id link of a V4L2 node: unlike /dev/videoN it survives unplugging and plugging back in.
std::optional<std::string> byIdPath(const std::string& node) {
  std::error_code ec;
  const auto target = std::filesystem::canonical(node, ec);
  if (ec) return std::nullopt;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/v4l/by-id", ec)) {
    std::error_code linkError;
    if (std::filesystem::canonical(entry.path(), linkError) == target && !linkError) {
      return entry.path().string();
    }
  }
  return std::nullopt;
}

std::string displayName(GstDevice* device) {
  const GCharPtr name(gst_device_get_display_name(device));
  return name != nullptr ? name.get() : "";
}

// A stable id: the by-id path, else the serial, else the PipeWire node name, else the node path, else the
// display name.
std::string cameraId(GstDevice* device) {
  const GstStructurePtr props(gst_device_get_properties(device));
  std::optional<std::string> id;
  auto node = stringProperty(props.get(), "device.path");
  if (!node) node = stringProperty(props.get(), "api.v4l2.path");
  if (node) id = byIdPath(*node);
  if (!id) {
    if (auto serial = stringProperty(props.get(), "device.serial")) id = "serial:" + *serial;
  }
  if (!id) {
    if (auto nodeName = stringProperty(props.get(), "node.name")) id = "node:" + *nodeName;
  }
  if (!id && node) id = *node;
  return id.value_or("name:" + displayName(device));
}

// The device node a camera is opened through when Gestly opens it itself (V4L2); empty for a PipeWire
// node, which PipeWire opens and shares.
std::string devicePath(GstDevice* device) {
  if (std::string_view(G_OBJECT_TYPE_NAME(device)).find("PipeWire") != std::string_view::npos) return {};
  const GstStructurePtr props(gst_device_get_properties(device));
  std::optional<std::string> node;
  if (!stringProperty(props.get(), "node.name")) {
    node = stringProperty(props.get(), "device.path");
    if (!node) node = stringProperty(props.get(), "api.v4l2.path");
  }
  return node.value_or("");
}

template <typename Visit>
void forEachDevice(GstDeviceMonitor* monitor, Visit&& visit) {
  const GstDeviceListPtr devices(gst_device_monitor_get_devices(monitor));
  for (GList* node = devices.get(); node != nullptr; node = node->next) {
    if (!visit(GST_DEVICE(node->data))) return;
  }
}

// The outermost bin holding `object`.
GstObjectPtr topLevel(GstObject* object) {
  if (object == nullptr) return nullptr;
  GstObjectPtr current(GST_OBJECT(gst_object_ref(object)));
  while (GstObject* parent = gst_object_get_parent(current.get())) current.reset(parent);
  return current;
}

}  // namespace

struct GstCapture::Impl {
  std::mutex eventsMutex;
  CaptureEvents events;

  // Set by the bus handler when the pipeline failed; capture then counts as stopped.
  std::atomic<bool> failed{false};
  // Stops ordered after an error and not yet made. Never held while calling into GStreamer.
  struct PendingStops {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
  };
  std::shared_ptr<PendingStops> stops = std::make_shared<PendingStops>();

  // Output: set on the queue, read on the streaming thread.
  std::mutex outputMutex;
  FrameOutput* output = nullptr;
  dispatch::Queue* queue = nullptr;
  // A frame is on its way to the queue or being analysed: frames arriving meanwhile are dropped.
  std::atomic<bool> busy{false};
  // The admitted arrival time of the frame travelling from the probe to the sink (one streaming thread).
  std::atomic<double> arrival{0};

  // Declared after everything their handlers touch, so that they go first.
  std::unique_ptr<GstDeviceMonitor, MonitorRelease> monitor;
  // Session: touched only on the watcher's queue.
  std::optional<CapturePipeline> session;
  CaptureFormat format;
  bool running = false;

  [[nodiscard]] GstElement* pipeline() const { return session ? session->pipeline.get() : nullptr; }

  CaptureHooks hooks() { return {&Impl::onSample, &Impl::onBuffer, &Impl::onPipelineMessage, this}; }

  void notify(void (*pick)(const CaptureEvents&)) {
    // Held while the handler runs, so that setEvents can promise the old handler is done.
    std::lock_guard lock(eventsMutex);
    pick(events);
  }

  static GstBusSyncReply onMonitorMessage(GstBus*, GstMessage* message, gpointer data) noexcept {
    // Nobody polls this bus: keeping the messages would only pile them up. A handler that drops a message
    // owns it.
    const GstMessagePtr owned(message);
    auto* self = static_cast<Impl*>(data);
    guarded("device-monitor", 0, [&] {
      self->deviceMessage(message);
      return 0;
    });
    return GST_BUS_DROP;
  }

  void deviceMessage(const GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_DEVICE_ADDED:
        notify([](const CaptureEvents& e) {
          if (e.deviceConnected) e.deviceConnected();
        });
        break;
      case GST_MESSAGE_DEVICE_REMOVED:
        notify([](const CaptureEvents& e) {
          if (e.deviceDisconnected) e.deviceDisconnected();
        });
        break;
      default:
        break;
    }
  }

  static GstBusSyncReply onPipelineMessage(GstBus*, GstMessage* message, gpointer data) noexcept {
    const GstMessagePtr owned(message);
    auto* self = static_cast<Impl*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      self->releaseAfterError(message);
      guarded("pipeline-error", 0, [&] {
        self->reportError(message);
        return 0;
      });
    }
    return GST_BUS_DROP;
  }

  void releaseAfterError(GstMessage* message) noexcept {
    if (failed.exchange(true)) return;
    // The streaming thread cannot stop its own pipeline; a pool thread releases the camera. A restart
    // waits for that stop, which would otherwise end the restarted capture.
    const GstObjectPtr top = topLevel(GST_MESSAGE_SRC(message));
    if (top == nullptr || !GST_IS_ELEMENT(top.get())) return;
    auto* pending = new (std::nothrow) std::shared_ptr<PendingStops>(stops);
    if (pending == nullptr) return;
    {
      std::lock_guard lock((*pending)->mutex);
      ++(*pending)->count;
    }
    gst_element_call_async(
        GST_ELEMENT(top.get()),
        [](GstElement* element, gpointer data) noexcept {
          gst_element_set_state(element, GST_STATE_NULL);
          auto& waiting = **static_cast<std::shared_ptr<PendingStops>*>(data);
          {
            std::lock_guard lock(waiting.mutex);
            --waiting.count;
          }
          waiting.done.notify_all();
        },
        pending, [](gpointer data) noexcept { delete static_cast<std::shared_ptr<PendingStops>*>(data); });
  }

  void reportError(GstMessage* message) {
    GError* parsed = nullptr;
    gst_message_parse_error(message, &parsed, nullptr);
    const GErrorPtr error(parsed);
    std::optional<std::string> description;
    if (error != nullptr && error->message != nullptr && error->message[0] != '\0')
      description = error->message;
    std::lock_guard lock(eventsMutex);
    if (events.runtimeError) events.runtimeError(description);
  }

  static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo*, gpointer data) noexcept {
    auto* self = static_cast<Impl*>(data);
    return guarded("frame-arrival", GST_PAD_PROBE_DROP, [&] { return self->admitFrame(); });
  }

  GstPadProbeReturn admitFrame() {
    if (busy.load(std::memory_order_acquire)) return GST_PAD_PROBE_DROP;
    std::lock_guard lock(outputMutex);
    if (output == nullptr) return GST_PAD_PROBE_DROP;
    auto time = output->admit();
    if (!time) return GST_PAD_PROBE_DROP;
    arrival.store(*time, std::memory_order_relaxed);
    return GST_PAD_PROBE_OK;
  }

  static GstFlowReturn onSample(GstAppSink* sink, gpointer data) noexcept {
    auto* self = static_cast<Impl*>(data);
    GstSamplePtr sample(gst_app_sink_pull_sample(sink));
    if (sample == nullptr) return GST_FLOW_OK;
    return guarded("new-sample", GST_FLOW_OK, [&] {
      self->handOver(std::move(sample));
      return GST_FLOW_OK;
    });
  }

  // Posts the sample to the queue unless a frame is already on its way; the sample is released here
  // whenever it does not get there.
  void handOver(GstSamplePtr sample) {
    std::lock_guard lock(outputMutex);
    if (output == nullptr || busy.exchange(true, std::memory_order_acq_rel)) return;
    const double time = arrival.load(std::memory_order_relaxed);
    try {
      queue->async([this, raw = sample.get(), time] { deliver(GstSamplePtr(raw), time); });
    } catch (...) {
      busy.store(false, std::memory_order_release);
      throw;
    }
    static_cast<void>(sample.release());
  }

  // On the queue.
  void deliver(GstSamplePtr sample, double time) {
    // Whatever the output does, the next frame may come once this one is done.
    struct Done {
      std::atomic<bool>& busy;
      ~Done() { busy.store(false, std::memory_order_release); }
    } done{busy};
    Frame frame;
    frame.time = time;
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample.get());
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    struct Mapped {
      GstVideoFrame video{};
      bool ok = false;
      ~Mapped() {
        if (ok) gst_video_frame_unmap(&video);
      }
    } mapped;
    if (caps != nullptr && buffer != nullptr && gst_video_info_from_caps(&info, caps) &&
        GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_RGB) {
      mapped.ok = gst_video_frame_map(&mapped.video, &info, buffer, GST_MAP_READ);
    }
    if (mapped.ok) {
      recognition::ImageView image;
      image.data = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped.video, 0));
      image.width = GST_VIDEO_FRAME_WIDTH(&mapped.video);
      image.height = GST_VIDEO_FRAME_HEIGHT(&mapped.video);
      image.stride = static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&mapped.video, 0));
      frame.image = image;
    }
    // The output changes only on this queue, so it cannot go away during the call.
    if (output != nullptr) output->captureOutput(frame);
  }

  GstDevicePtr find(const std::string& id) {
    GstDevicePtr found;
    forEachDevice(monitor.get(), [&](GstDevice* device) {
      if (cameraId(device) == id) found.reset(GST_DEVICE(gst_object_ref(device)));
      return found == nullptr;
    });
    return found;
  }

  void teardown() {
    session.reset();
    format = {};
    running = false;
    failed = false;
  }
};

GstCapture::GstCapture() : impl_(std::make_unique<Impl>()) {
  gst_init(nullptr, nullptr);
  impl_->monitor.reset(gst_device_monitor_new());
  gst_device_monitor_add_filter(impl_->monitor.get(), "Video/Source", nullptr);
  const GstBusPtr bus(gst_device_monitor_get_bus(impl_->monitor.get()));
  gst_bus_set_sync_handler(bus.get(), &Impl::onMonitorMessage, impl_.get(), nullptr);
  // Without any provider to start (no camera stack at all) the list simply stays empty.
  gst_device_monitor_start(impl_->monitor.get());
}

GstCapture::~GstCapture() = default;

std::string GstCapture::requestedFormat() {
  if (!impl_->session) return {};
  GstCaps* asked = nullptr;
  g_object_get(impl_->session->filter, "caps", &asked, nullptr);
  const GstCapsPtr caps(asked);
  if (caps == nullptr) return {};
  const GCharPtr text(gst_caps_to_string(caps.get()));
  return text.get();
}

std::vector<CameraInfo> GstCapture::cameras() {
  std::vector<CameraInfo> result;
  forEachDevice(impl_->monitor.get(), [&](GstDevice* device) {
    result.push_back({cameraId(device), displayName(device), devicePath(device)});
    return true;
  });
  return result;
}

std::optional<CameraDevice> GstCapture::device(const std::string& id) {
  // A camera that is unplugged leaves the list, so a known camera is always a connected one.
  for (auto& camera : cameras()) {
    if (camera.id == id) return CameraDevice{camera.id, camera.name, true, camera.devicePath};
  }
  return std::nullopt;
}

std::optional<CameraDevice> GstCapture::defaultDevice() {
  auto list = cameras();
  if (list.empty()) return std::nullopt;
  return CameraDevice{list.front().id, list.front().name, true, list.front().devicePath};
}

bool GstCapture::attachInput(const std::string& id) {
  auto& s = *impl_;
  s.teardown();
  const GstDevicePtr device = s.find(id);
  if (device == nullptr) return false;
  const GstCapsPtr offered(gst_device_get_caps(device.get()));
  // A frame beyond the limit is never let in: a camera offering nothing smaller is refused before
  // anything is built, and the other sizes of a camera offering both are never negotiated.
  const FormatChoice choice = chooseFormat(describeCaps(offered.get()));
  if (!choice.format) {
    log::Log::write("camera format refused: " + choice.refusedSize + " is over " +
                    std::to_string(maxFrameSide) + " pixels on a side");
    return false;
  }
  s.session = buildCapturePipeline(*device, *choice.format, s.hooks());
  if (!s.session) return false;
  s.format = *choice.format;
  return true;
}

void GstCapture::removeInputs() {
  impl_->teardown();
}

bool GstCapture::addOutput(FrameOutput& output, dispatch::Queue& queue) {
  std::lock_guard lock(impl_->outputMutex);
  impl_->output = &output;
  impl_->queue = &queue;
  return true;
}

void GstCapture::removeOutput() {
  std::lock_guard lock(impl_->outputMutex);
  impl_->output = nullptr;
  impl_->queue = nullptr;
}

void GstCapture::setLowestFrameRate() {
  auto& s = *impl_;
  if (!s.session || !s.format.lowestRate) return;
  GstCaps* asked = nullptr;
  g_object_get(s.session->filter, "caps", &asked, nullptr);
  if (asked == nullptr) return;
  const GstCapsPtr caps(gst_caps_make_writable(asked));
  gst_caps_set_simple(caps.get(), "framerate", GST_TYPE_FRACTION, s.format.lowestRate->num,
                      s.format.lowestRate->den, nullptr);
  g_object_set(s.session->filter, "caps", caps.get(), nullptr);
}

void GstCapture::start(std::stop_token giveUp) {
  auto& s = *impl_;
  GstElement* pipeline = s.pipeline();
  if (pipeline == nullptr) return;
  // After an error the pipeline is restarted from scratch.
  {
    std::unique_lock lock(s.stops->mutex);
    s.stops->done.wait_for(lock, std::chrono::seconds(5), [&] { return s.stops->count == 0; });
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  s.failed = false;
  s.running = false;
  if (giveUp.stop_requested()) return;
  GstStateChangeReturn result = gst_element_set_state(pipeline, GST_STATE_PLAYING);
  // A live camera reaches PLAYING with its first frame. The wait is sliced so that a start nobody wants
  // any more ends at once instead of holding the camera thread.
  for (GstClockTime waited = 0; result == GST_STATE_CHANGE_ASYNC && waited < stateChangeTimeout;
       waited += startWaitSlice) {
    if (giveUp.stop_requested()) break;
    result = gst_element_get_state(pipeline, nullptr, nullptr, startWaitSlice);
  }
  if (result == GST_STATE_CHANGE_FAILURE || giveUp.stop_requested()) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    return;
  }
  s.running = true;
}

void GstCapture::stop() {
  auto& s = *impl_;
  if (GstElement* pipeline = s.pipeline()) gst_element_set_state(pipeline, GST_STATE_NULL);
  s.running = false;
}

bool GstCapture::isRunning() {
  return impl_->running && !impl_->failed;
}

void GstCapture::setEvents(CaptureEvents events) {
  std::lock_guard lock(impl_->eventsMutex);
  impl_->events = std::move(events);
}

}  // namespace gestly::camera
