#include "camera/gst_capture.h"

// GLib's and GStreamer's cast and type macros are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "camera/jpeg_decoding.h"
#include "log/log.h"

namespace gestly::camera {
namespace {

std::atomic<int> pipelineCount{0};
std::atomic<int> pipelinesBuilt{0};

constexpr int preferredWidth = 640;
constexpr int preferredHeight = 480;
constexpr GstClockTime stateChangeTimeout = 5 * GST_SECOND;
constexpr GstClockTime startWaitSlice = 50 * GST_MSECOND;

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
  gchar* name = gst_device_get_display_name(device);
  std::string result = name != nullptr ? name : "";
  g_free(name);
  return result;
}

// A stable id: the by-id path, else the serial, else the PipeWire node name, else the node path, else the
// display name.
std::string cameraId(GstDevice* device) {
  GstStructure* props = gst_device_get_properties(device);
  std::optional<std::string> id;
  auto node = stringProperty(props, "device.path");
  if (!node) node = stringProperty(props, "api.v4l2.path");
  if (node) id = byIdPath(*node);
  if (!id) {
    if (auto serial = stringProperty(props, "device.serial")) id = "serial:" + *serial;
  }
  if (!id) {
    if (auto nodeName = stringProperty(props, "node.name")) id = "node:" + *nodeName;
  }
  if (!id && node) id = *node;
  if (props != nullptr) gst_structure_free(props);
  return id.value_or("name:" + displayName(device));
}

// The device node a camera is opened through when Gestly opens it itself (V4L2); empty for a PipeWire
// node, which PipeWire opens and shares.
std::string devicePath(GstDevice* device) {
  if (std::string_view(G_OBJECT_TYPE_NAME(device)).find("PipeWire") != std::string_view::npos) return {};
  GstStructure* props = gst_device_get_properties(device);
  std::optional<std::string> node;
  if (!stringProperty(props, "node.name")) {
    node = stringProperty(props, "device.path");
    if (!node) node = stringProperty(props, "api.v4l2.path");
  }
  if (props != nullptr) gst_structure_free(props);
  return node.value_or("");
}

struct DeviceList {
  GList* devices = nullptr;
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;
  explicit DeviceList(GstDeviceMonitor* monitor) : devices(gst_device_monitor_get_devices(monitor)) {}
  ~DeviceList() { g_list_free_full(devices, gst_object_unref); }
};

// The smallest positive frame rate in a caps field: a fraction, a list or a range of them.
std::optional<std::pair<int, int>> lowestRate(const GValue* value) {
  if (value == nullptr) return std::nullopt;
  auto better = [](std::optional<std::pair<int, int>> a, int n, int d) -> std::optional<std::pair<int, int>> {
    if (n <= 0 || d <= 0) return a;
    if (!a || static_cast<gint64>(n) * a->second < static_cast<gint64>(a->first) * d) return std::pair{n, d};
    return a;
  };
  std::optional<std::pair<int, int>> best;
  if (GST_VALUE_HOLDS_FRACTION(value)) {
    best = better(best, gst_value_get_fraction_numerator(value), gst_value_get_fraction_denominator(value));
  } else if (GST_VALUE_HOLDS_FRACTION_RANGE(value)) {
    const GValue* low = gst_value_get_fraction_range_min(value);
    best = better(best, gst_value_get_fraction_numerator(low), gst_value_get_fraction_denominator(low));
  } else if (GST_VALUE_HOLDS_LIST(value)) {
    for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
      if (auto rate = lowestRate(gst_value_list_get_value(value, i)))
        best = better(best, rate->first, rate->second);
    }
  }
  return best;
}

// GStreamer calls the callbacks below from C frames, which an exception must never cross: each one runs
// its body through `guarded`, which logs what the body threw and hands GStreamer `fallback` instead.
void logFault(const char* callback, const char* what) noexcept {
  try {
    log::Log::write(std::string("camera callback ") + callback + " failed: " + what);
  } catch (...) {  // nothing is left to report with
  }
}

template <typename Result, typename Body>
Result guarded(const char* callback, Result fallback, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    logFault(callback, e.what());
  } catch (...) {
    logFault(callback, "unknown exception");
  }
  return fallback;
}

struct SampleUnref {
  void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
using SamplePtr = std::unique_ptr<GstSample, SampleUnref>;

// Any frame size within the limit, in any memory: what may leave the camera (or its JPEG decoder).
GstCaps* withinSizeLimit(const char* media) {
  GstCaps* caps = gst_caps_new_simple(media, "width", GST_TYPE_INT_RANGE, 1, maxFrameSide, "height",
                                      GST_TYPE_INT_RANGE, 1, maxFrameSide, nullptr);
  gst_caps_set_features(caps, 0, gst_caps_features_new_any());
  return caps;
}

// The first fixed size in `caps` beyond the limit, as "WxH"; for sizes given as ranges, a description.
std::string sizeBeyondLimit(const GstCaps* caps) {
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    const GstStructure* s = gst_caps_get_structure(caps, i);
    int width = 0;
    int height = 0;
    if (gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height) &&
        (width > maxFrameSide || height > maxFrameSide)) {
      return std::to_string(width) + "x" + std::to_string(height);
    }
  }
  return "every size offered";
}

// "640x480 YUY2 at 30/1 fps": the camera's frame format as negotiated.
std::string formatText(const GstCaps* caps) {
  if (caps == nullptr || gst_caps_get_size(caps) == 0) return "unknown";
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  int width = 0;
  int height = 0;
  gst_structure_get_int(s, "width", &width);
  gst_structure_get_int(s, "height", &height);
  std::string pixels;
  if (gst_structure_has_name(s, "image/jpeg")) {
    pixels = "JPEG";
  } else if (const char* format = gst_structure_get_string(s, "format")) {
    pixels = format;
  } else {
    pixels = gst_structure_get_name(s);
  }
  int num = 0;
  int den = 0;
  const std::string rate = gst_structure_get_fraction(s, "framerate", &num, &den)
                               ? std::to_string(num) + "/" + std::to_string(den)
                               : std::string("unknown");
  return std::to_string(width) + "x" + std::to_string(height) + " " + pixels + " at " + rate + " fps";
}

// The outermost bin holding `object`, with a reference.
GstObject* topLevel(GstObject* object) {
  if (object == nullptr) return nullptr;
  GstObject* current = GST_OBJECT(gst_object_ref(object));
  while (GstObject* parent = gst_object_get_parent(current)) {
    gst_object_unref(current);
    current = parent;
  }
  return current;
}

}  // namespace

struct GstCapture::Impl {
  GstDeviceMonitor* monitor = nullptr;

  std::mutex eventsMutex;
  CaptureEvents events;

  // Session: touched only on the watcher's queue.
  GstElement* pipeline = nullptr;
  GstElement* filter = nullptr;
  GstCaps* offered = nullptr;  // what the attached camera offers, for the frame rate
  bool preferredSize = false;
  bool running = false;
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

  ~Impl() {
    teardown();
    if (monitor != nullptr) {
      gst_device_monitor_stop(monitor);
      GstBus* bus = gst_device_monitor_get_bus(monitor);
      gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
      gst_object_unref(bus);
      gst_object_unref(monitor);
    }
  }

  void notify(void (*pick)(const CaptureEvents&, const GstMessage*), const GstMessage* message) {
    // Held while the handler runs, so that setEvents can promise the old handler is done.
    std::lock_guard lock(eventsMutex);
    pick(events, message);
  }

  static GstBusSyncReply onMonitorMessage(GstBus*, GstMessage* message, gpointer data) noexcept {
    auto* self = static_cast<Impl*>(data);
    guarded("device-monitor", 0, [&] {
      self->deviceMessage(message);
      return 0;
    });
    // Nobody polls this bus: keeping the messages would only pile them up. A handler that drops a message
    // owns it.
    gst_message_unref(message);
    return GST_BUS_DROP;
  }

  void deviceMessage(const GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_DEVICE_ADDED:
        notify(
            [](const CaptureEvents& e, const GstMessage*) {
              if (e.deviceConnected) e.deviceConnected();
            },
            message);
        break;
      case GST_MESSAGE_DEVICE_REMOVED:
        notify(
            [](const CaptureEvents& e, const GstMessage*) {
              if (e.deviceDisconnected) e.deviceDisconnected();
            },
            message);
        break;
      default:
        break;
    }
  }

  static GstBusSyncReply onPipelineMessage(GstBus*, GstMessage* message, gpointer data) noexcept {
    auto* self = static_cast<Impl*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      self->releaseAfterError(message);
      guarded("pipeline-error", 0, [&] {
        self->reportError(message);
        return 0;
      });
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
  }

  void releaseAfterError(GstMessage* message) noexcept {
    if (failed.exchange(true)) return;
    // The streaming thread cannot stop its own pipeline; a pool thread releases the camera. A restart
    // waits for that stop, which would otherwise end the restarted capture.
    GstObject* top = topLevel(GST_MESSAGE_SRC(message));
    if (top != nullptr && GST_IS_ELEMENT(top)) {
      auto* pending = new (std::nothrow) std::shared_ptr<PendingStops>(stops);
      if (pending != nullptr) {
        {
          std::lock_guard lock((*pending)->mutex);
          ++(*pending)->count;
        }
        gst_element_call_async(
            GST_ELEMENT(top),
            [](GstElement* element, gpointer data) noexcept {
              gst_element_set_state(element, GST_STATE_NULL);
              auto& waiting = **static_cast<std::shared_ptr<PendingStops>*>(data);
              {
                std::lock_guard lock(waiting.mutex);
                --waiting.count;
              }
              waiting.done.notify_all();
            },
            pending,
            [](gpointer data) noexcept { delete static_cast<std::shared_ptr<PendingStops>*>(data); });
      }
    }
    if (top != nullptr) gst_object_unref(top);
  }

  void reportError(GstMessage* message) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    std::optional<std::string> description;
    try {
      if (error != nullptr && error->message != nullptr && error->message[0] != '\0')
        description = error->message;
    } catch (...) {
      g_clear_error(&error);
      throw;
    }
    g_clear_error(&error);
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

  // The camera's format, logged each time it is negotiated: once per start.
  static GstPadProbeReturn onCameraEvent(GstPad*, GstPadProbeInfo* info, gpointer) noexcept {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (event == nullptr || GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    return guarded("camera-format", GST_PAD_PROBE_OK, [&] {
      log::Log::write("camera format: " + formatText(caps));
      return GST_PAD_PROBE_OK;
    });
  }

  static GstFlowReturn onSample(GstAppSink* sink, gpointer data) noexcept {
    auto* self = static_cast<Impl*>(data);
    SamplePtr sample(gst_app_sink_pull_sample(sink));
    if (sample == nullptr) return GST_FLOW_OK;
    return guarded("new-sample", GST_FLOW_OK, [&] {
      self->handOver(std::move(sample));
      return GST_FLOW_OK;
    });
  }

  // Posts the sample to the queue unless a frame is already on its way; the sample is released here
  // whenever it does not get there.
  void handOver(SamplePtr sample) {
    std::lock_guard lock(outputMutex);
    if (output == nullptr || busy.exchange(true, std::memory_order_acq_rel)) return;
    const double time = arrival.load(std::memory_order_relaxed);
    try {
      queue->async([this, raw = sample.get(), time] { deliver(SamplePtr(raw), time); });
    } catch (...) {
      busy.store(false, std::memory_order_release);
      throw;
    }
    static_cast<void>(sample.release());
  }

  // On the queue.
  void deliver(SamplePtr sample, double time) {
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

  GstDevice* find(const std::string& id) {
    DeviceList list(monitor);
    for (GList* node = list.devices; node != nullptr; node = node->next) {
      auto* device = GST_DEVICE(node->data);
      if (cameraId(device) == id) return GST_DEVICE(gst_object_ref(device));
    }
    return nullptr;
  }

  void teardown() {
    if (pipeline != nullptr) {
      gst_element_set_state(pipeline, GST_STATE_NULL);
      GstBus* bus = gst_element_get_bus(pipeline);
      gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
      gst_object_unref(bus);
      gst_object_unref(pipeline);
      pipeline = nullptr;
      filter = nullptr;
    }
    if (offered != nullptr) {
      gst_caps_unref(offered);
      offered = nullptr;
    }
    running = false;
    failed = false;
  }

  // The caps the camera offers at the chosen size, raw or JPEG.
  GstCaps* offeredAtSize() const {
    if (offered == nullptr) return nullptr;
    if (!preferredSize) return gst_caps_ref(offered);
    GstCaps* size = gst_caps_from_string("video/x-raw,width=640,height=480;image/jpeg,width=640,height=480");
    GstCaps* result = gst_caps_intersect(offered, size);
    gst_caps_unref(size);
    return result;
  }
};

GstCapture::GstCapture() : impl_(std::make_unique<Impl>()) {
  gst_init(nullptr, nullptr);
  impl_->monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(impl_->monitor, "Video/Source", nullptr);
  GstBus* bus = gst_device_monitor_get_bus(impl_->monitor);
  gst_bus_set_sync_handler(bus, &Impl::onMonitorMessage, impl_.get(), nullptr);
  gst_object_unref(bus);
  // Without any provider to start (no camera stack at all) the list simply stays empty.
  gst_device_monitor_start(impl_->monitor);
}

GstCapture::~GstCapture() = default;

int GstCapture::builtPipelines() {
  return pipelinesBuilt.load();
}

int GstCapture::livePipelines() {
  return pipelineCount.load();
}

std::string GstCapture::requestedFormat() {
  if (impl_->filter == nullptr) return {};
  GstCaps* caps = nullptr;
  g_object_get(impl_->filter, "caps", &caps, nullptr);
  if (caps == nullptr) return {};
  gchar* text = gst_caps_to_string(caps);
  std::string result = text;
  g_free(text);
  gst_caps_unref(caps);
  return result;
}

std::vector<CameraInfo> GstCapture::cameras() {
  std::vector<CameraInfo> result;
  DeviceList list(impl_->monitor);
  for (GList* node = list.devices; node != nullptr; node = node->next) {
    auto* device = GST_DEVICE(node->data);
    result.push_back({cameraId(device), displayName(device), devicePath(device)});
  }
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
  GstDevice* device = s.find(id);
  if (device == nullptr) return false;
  GstElement* source = gst_device_create_element(device, nullptr);
  GstCaps* offered = gst_device_get_caps(device);
  gst_object_unref(device);
  if (source == nullptr) {
    if (offered != nullptr) gst_caps_unref(offered);
    return false;
  }
  gst_object_ref_sink(source);

  bool rawOffered = offered == nullptr;
  bool jpegOffered = false;
  if (offered != nullptr) {
    for (guint i = 0; i < gst_caps_get_size(offered); ++i) {
      const char* media = gst_structure_get_name(gst_caps_get_structure(offered, i));
      rawOffered = rawOffered || g_str_equal(media, "video/x-raw");
      jpegOffered = jpegOffered || g_str_equal(media, "image/jpeg");
    }
  }
  // A frame beyond the limit is never let in: a camera offering nothing smaller is refused before
  // anything is built, and the other sizes of a camera offering both are never negotiated.
  if (offered != nullptr) {
    GstCaps* limit = withinSizeLimit("video/x-raw");
    gst_caps_append(limit, withinSizeLimit("image/jpeg"));
    GstCaps* usable = gst_caps_intersect(offered, limit);
    gst_caps_unref(limit);
    if (gst_caps_is_empty(usable)) {
      gst_caps_unref(usable);
      log::Log::write("camera format refused: " + sizeBeyondLimit(offered) + " is over " +
                      std::to_string(maxFrameSide) + " pixels on a side");
      gst_caps_unref(offered);
      gst_object_unref(source);
      return false;
    }
    gst_caps_unref(offered);
    offered = usable;
  }
  bool preferredSize = false;
  if (offered != nullptr) {
    GstCaps* size = gst_caps_from_string(rawOffered ? "video/x-raw,width=640,height=480"
                                                    : "image/jpeg,width=640,height=480");
    preferredSize = gst_caps_can_intersect(offered, size);
    gst_caps_unref(size);
  }

  GstElement* pipeline = GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("gestly-camera")));
  GstElement* decode = !rawOffered && jpegOffered ? gst_element_factory_make("jpegdec", nullptr) : nullptr;
  if (decode != nullptr) gst_util_set_object_arg(G_OBJECT(decode), "idct-method", kJpegIdctMethod);
  GstElement* cameraLimit = gst_element_factory_make("capsfilter", nullptr);
  GstElement* decodedLimit = decode != nullptr ? gst_element_factory_make("capsfilter", nullptr) : nullptr;
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* scale = gst_element_factory_make("videoscale", nullptr);
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  ++pipelineCount;
  ++pipelinesBuilt;
  g_object_weak_ref(
      G_OBJECT(pipeline), [](gpointer, GObject*) noexcept { --pipelineCount; }, nullptr);

  bool ok = convert != nullptr && scale != nullptr && filter != nullptr && sink != nullptr &&
            cameraLimit != nullptr && (decode != nullptr || rawOffered || !jpegOffered) &&
            (decode == nullptr || decodedLimit != nullptr);
  if (ok) {
    gst_bin_add_many(GST_BIN(pipeline), source, cameraLimit, convert, scale, filter, sink, nullptr);
    if (decode != nullptr) gst_bin_add_many(GST_BIN(pipeline), decode, decodedLimit, nullptr);
    // Separate caps for the two filters: a capsfilter keeps a reference to the caps it is given, and caps
    // with two owners can no longer be appended to.
    if (decode != nullptr) {
      GstCaps* decoded = withinSizeLimit("video/x-raw");
      g_object_set(decodedLimit, "caps", decoded, nullptr);
      gst_caps_unref(decoded);
    }
    GstCaps* limit = withinSizeLimit("video/x-raw");
    gst_caps_append(limit, withinSizeLimit("image/jpeg"));
    g_object_set(cameraLimit, "caps", limit, nullptr);
    gst_caps_unref(limit);
    GstCaps* caps =
        preferredSize
            ? gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", "width", G_TYPE_INT,
                                  preferredWidth, "height", G_TYPE_INT, preferredHeight, nullptr)
            : gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // The hand models see the frame shrunk to 192 pixels and hands cropped to 224, mostly by shape: colour
    // taken from the neighbouring pixel instead of resampled costs them nothing, and saves about 40 % of
    // each conversion.
    gst_util_set_object_arg(G_OBJECT(convert), "chroma-mode", "none");
    g_object_set(sink, "drop", TRUE, "max-buffers", 1U, "sync", FALSE, "emit-signals", FALSE, nullptr);
    if (decode != nullptr) {
      ok = gst_element_link_many(source, cameraLimit, decode, decodedLimit, convert, nullptr);
    } else {
      ok = gst_element_link_many(source, cameraLimit, convert, nullptr);
    }
    ok = ok && gst_element_link_many(convert, scale, filter, sink, nullptr);
  } else {
    for (GstElement* element : {decode, decodedLimit, cameraLimit, convert, scale, filter, sink}) {
      if (element != nullptr) gst_object_unref(gst_object_ref_sink(element));
    }
  }
  gst_object_unref(source);
  if (!ok) {
    gst_object_unref(pipeline);
    if (offered != nullptr) gst_caps_unref(offered);
    return false;
  }

  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &Impl::onSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &s, nullptr);
  // Frames that will not be analysed are dropped before anything decodes or converts them: a camera that
  // only offers JPEG would otherwise have every frame decoded, most of them for nothing.
  GstPad* pad = gst_element_get_static_pad(decode != nullptr ? decode : convert, "sink");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &Impl::onBuffer, &s, nullptr);
  gst_object_unref(pad);
  pad = gst_element_get_static_pad(cameraLimit, "src");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &Impl::onCameraEvent, nullptr, nullptr);
  gst_object_unref(pad);
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, &Impl::onPipelineMessage, &s, nullptr);
  gst_object_unref(bus);

  s.pipeline = pipeline;
  s.filter = filter;
  s.offered = offered;
  s.preferredSize = preferredSize;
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
  if (s.filter == nullptr) return;
  GstCaps* atSize = s.offeredAtSize();
  if (atSize == nullptr) return;
  std::optional<std::pair<int, int>> lowest;
  for (guint i = 0; i < gst_caps_get_size(atSize); ++i) {
    auto rate = lowestRate(gst_structure_get_value(gst_caps_get_structure(atSize, i), "framerate"));
    if (rate && (!lowest || static_cast<gint64>(rate->first) * lowest->second <
                                static_cast<gint64>(lowest->first) * rate->second)) {
      lowest = rate;
    }
  }
  gst_caps_unref(atSize);
  if (!lowest) return;
  GstCaps* caps = nullptr;
  g_object_get(s.filter, "caps", &caps, nullptr);
  if (caps == nullptr) return;
  caps = gst_caps_make_writable(caps);
  gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, lowest->first, lowest->second, nullptr);
  g_object_set(s.filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
}

void GstCapture::start(std::stop_token giveUp) {
  auto& s = *impl_;
  if (s.pipeline == nullptr) return;
  // After an error the pipeline is restarted from scratch.
  {
    std::unique_lock lock(s.stops->mutex);
    s.stops->done.wait_for(lock, std::chrono::seconds(5), [&] { return s.stops->count == 0; });
  }
  gst_element_set_state(s.pipeline, GST_STATE_NULL);
  s.failed = false;
  s.running = false;
  if (giveUp.stop_requested()) return;
  GstStateChangeReturn result = gst_element_set_state(s.pipeline, GST_STATE_PLAYING);
  // A live camera reaches PLAYING with its first frame. The wait is sliced so that a start nobody wants
  // any more ends at once instead of holding the camera thread.
  for (GstClockTime waited = 0; result == GST_STATE_CHANGE_ASYNC && waited < stateChangeTimeout;
       waited += startWaitSlice) {
    if (giveUp.stop_requested()) break;
    result = gst_element_get_state(s.pipeline, nullptr, nullptr, startWaitSlice);
  }
  if (result == GST_STATE_CHANGE_FAILURE || giveUp.stop_requested()) {
    gst_element_set_state(s.pipeline, GST_STATE_NULL);
    return;
  }
  s.running = true;
}

void GstCapture::stop() {
  auto& s = *impl_;
  if (s.pipeline != nullptr) gst_element_set_state(s.pipeline, GST_STATE_NULL);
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
