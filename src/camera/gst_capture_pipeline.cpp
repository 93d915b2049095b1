#include "camera/gst_capture_pipeline.h"

// GLib's and GStreamer's cast and type macros are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

#include <string>

#include "camera/capture_service.h"
#include "camera/jpeg_decoding.h"
#include "log/log.h"

namespace gestly::camera {
namespace {

// Any frame size within the limit, in any memory: what may leave the camera (or its JPEG decoder).
GstCaps* withinSizeLimit(const char* media) {
  GstCaps* caps = gst_caps_new_simple(media, "width", GST_TYPE_INT_RANGE, 1, maxFrameSide, "height",
                                      GST_TYPE_INT_RANGE, 1, maxFrameSide, nullptr);
  gst_caps_set_features(caps, 0, gst_caps_features_new_any());
  return caps;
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

// The camera's format, logged each time it is negotiated: once per start.
GstPadProbeReturn onCameraEvent(GstPad*, GstPadProbeInfo* info, gpointer) noexcept {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event == nullptr || GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
  GstCaps* caps = nullptr;
  gst_event_parse_caps(event, &caps);
  return guarded("camera-format", GST_PAD_PROBE_OK, [&] {
    log::Log::write("camera format: " + formatText(caps));
    return GST_PAD_PROBE_OK;
  });
}

void addProbe(GstElement* element, const char* pad, GstPadProbeType type, GstPadProbeCallback callback,
              gpointer data) {
  const GstPadPtr found(gst_element_get_static_pad(element, pad));
  gst_pad_add_probe(found.get(), type, callback, data, nullptr);
}

// The values of an int field: a number, a range or a list of them; absent when the field is.
std::optional<std::vector<IntRange>> intValues(const GValue* value) {
  if (value == nullptr) return std::nullopt;
  std::vector<IntRange> values;
  if (G_VALUE_HOLDS_INT(value)) {
    values.push_back({g_value_get_int(value), g_value_get_int(value), 1});
  } else if (GST_VALUE_HOLDS_INT_RANGE(value)) {
    values.push_back({gst_value_get_int_range_min(value), gst_value_get_int_range_max(value),
                      gst_value_get_int_range_step(value)});
  } else if (GST_VALUE_HOLDS_LIST(value)) {
    for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
      if (auto inner = intValues(gst_value_list_get_value(value, i)))
        values.insert(values.end(), inner->begin(), inner->end());
    }
  }
  return values;
}

// The lowest rate of each fraction, fraction range or list member of a framerate field.
void lowestRates(const GValue* value, std::vector<FrameRate>& into) {
  if (value == nullptr) return;
  if (GST_VALUE_HOLDS_FRACTION(value)) {
    into.push_back({gst_value_get_fraction_numerator(value), gst_value_get_fraction_denominator(value)});
  } else if (GST_VALUE_HOLDS_FRACTION_RANGE(value)) {
    const GValue* low = gst_value_get_fraction_range_min(value);
    into.push_back({gst_value_get_fraction_numerator(low), gst_value_get_fraction_denominator(low)});
  } else if (GST_VALUE_HOLDS_LIST(value)) {
    for (guint i = 0; i < gst_value_list_get_size(value); ++i)
      lowestRates(gst_value_list_get_value(value, i), into);
  }
}

}  // namespace

void logCallbackFault(const char* callback, const char* what) noexcept {
  try {
    log::Log::write(std::string("camera callback ") + callback + " failed: " + what);
  } catch (...) {  // nothing is left to report with
  }
}

void PipelineRelease::operator()(GstElement* pipeline) const noexcept {
  gst_element_set_state(pipeline, GST_STATE_NULL);
  const GstBusPtr bus(gst_element_get_bus(pipeline));
  gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
  gst_object_unref(pipeline);
}

std::optional<std::vector<OfferedFormat>> describeCaps(const GstCaps* caps) {
  if (caps == nullptr) return std::nullopt;
  if (gst_caps_is_any(caps)) return std::vector{OfferedFormat{OfferedFormat::Media::any, {}, {}, {}, true}};
  std::vector<OfferedFormat> formats;
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    const GstStructure* s = gst_caps_get_structure(caps, i);
    OfferedFormat format;
    if (gst_structure_has_name(s, "video/x-raw")) {
      format.media = OfferedFormat::Media::raw;
    } else if (gst_structure_has_name(s, "image/jpeg")) {
      format.media = OfferedFormat::Media::jpeg;
    } else {
      format.media = OfferedFormat::Media::other;
    }
    format.widths = intValues(gst_structure_get_value(s, "width"));
    format.heights = intValues(gst_structure_get_value(s, "height"));
    lowestRates(gst_structure_get_value(s, "framerate"), format.lowestRates);
    const GstCapsFeatures* features = gst_caps_get_features(caps, i);
    format.systemMemory = features == nullptr || gst_caps_features_is_any(features) ||
                          gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY);
    formats.push_back(std::move(format));
  }
  return formats;
}

std::optional<CapturePipeline> buildCapturePipeline(GstDevice& device, const CaptureFormat& format,
                                                    const CaptureHooks& hooks) {
  const auto source = adoptFloating(gst_device_create_element(&device, nullptr));
  if (source == nullptr) return std::nullopt;
  const auto make = [](const char* factory) {
    return adoptFloating(gst_element_factory_make(factory, nullptr));
  };
  PipelinePtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("gestly-camera"))));
  const auto decode = format.decodeJpeg ? make("jpegdec") : nullptr;
  const auto cameraLimit = make("capsfilter");
  const auto decodedLimit = format.decodeJpeg ? make("capsfilter") : nullptr;
  const auto convert = make("videoconvert");
  const auto scale = make("videoscale");
  const auto filter = make("capsfilter");
  const auto sink = make("appsink");
  if (!cameraLimit || !convert || !scale || !filter || !sink ||
      (format.decodeJpeg && (!decode || !decodedLimit)))
    return std::nullopt;

  GstBin* bin = GST_BIN(pipeline.get());
  gst_bin_add_many(bin, source.get(), cameraLimit.get(), convert.get(), scale.get(), filter.get(), sink.get(),
                   nullptr);
  if (decode) {
    gst_bin_add_many(bin, decode.get(), decodedLimit.get(), nullptr);
    gst_util_set_object_arg(G_OBJECT(decode.get()), "idct-method", kJpegIdctMethod);
    // Separate caps for the two filters: a capsfilter keeps a reference to the caps it is given, and caps
    // with two owners can no longer be appended to.
    const GstCapsPtr decoded(withinSizeLimit("video/x-raw"));
    g_object_set(decodedLimit.get(), "caps", decoded.get(), nullptr);
  }
  const GstCapsPtr limit(withinSizeLimit("video/x-raw"));
  gst_caps_append(limit.get(), withinSizeLimit("image/jpeg"));
  g_object_set(cameraLimit.get(), "caps", limit.get(), nullptr);
  const GstCapsPtr caps(format.preferredSize
                            ? gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", "width",
                                                  G_TYPE_INT, preferredWidth, "height", G_TYPE_INT,
                                                  preferredHeight, nullptr)
                            : gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", nullptr));
  g_object_set(filter.get(), "caps", caps.get(), nullptr);
  // The hand models see the frame shrunk to 192 pixels and hands cropped to 224, mostly by shape: colour
  // taken from the neighbouring pixel instead of resampled costs them nothing, and saves about 40 % of
  // each conversion.
  gst_util_set_object_arg(G_OBJECT(convert.get()), "chroma-mode", "none");
  g_object_set(sink.get(), "drop", TRUE, "max-buffers", 1U, "sync", FALSE, "emit-signals", FALSE, nullptr);
  const bool linked =
      (decode ? gst_element_link_many(source.get(), cameraLimit.get(), decode.get(), decodedLimit.get(),
                                      convert.get(), nullptr)
              : gst_element_link_many(source.get(), cameraLimit.get(), convert.get(), nullptr)) &&
      gst_element_link_many(convert.get(), scale.get(), filter.get(), sink.get(), nullptr);
  if (!linked) return std::nullopt;

  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = hooks.newSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, hooks.data, nullptr);
  // Frames that will not be analysed are dropped before anything decodes or converts them: a camera that
  // only offers JPEG would otherwise have every frame decoded, most of them for nothing.
  addProbe(decode ? decode.get() : convert.get(), "sink", GST_PAD_PROBE_TYPE_BUFFER, hooks.frameArrival,
           hooks.data);
  addProbe(cameraLimit.get(), "src", GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &onCameraEvent, nullptr);
  const GstBusPtr bus(gst_element_get_bus(pipeline.get()));
  gst_bus_set_sync_handler(bus.get(), hooks.message, hooks.data, nullptr);
  return CapturePipeline{std::move(pipeline), filter.get()};
}

}  // namespace gestly::camera
