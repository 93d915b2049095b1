#include "frame_source.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>

#include "camera/capture_service.h"
#include "camera/jpeg_decoding.h"
#include "picture_check.h"
#include "picture_reader.h"

namespace gestly::replay {

namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { gst_object_unref(object); }
};
using ElementPtr = std::unique_ptr<GstElement, ObjectUnref>;
using BusPtr = std::unique_ptr<GstBus, ObjectUnref>;

struct SampleUnref {
  void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
using SamplePtr = std::unique_ptr<GstSample, SampleUnref>;

struct MessageUnref {
  void operator()(GstMessage* message) const { gst_message_unref(message); }
};
using MessagePtr = std::unique_ptr<GstMessage, MessageUnref>;

// How long decoding may go without a frame, an end or an error before the file counts as unreadable.
constexpr std::chrono::seconds stallLimit{15};

// How far the last frame may end before the length a video declares: other streams (sound) may run on.
constexpr GstClockTime videoEndSlack = GST_SECOND / 2;

// decodebin makes its pads once it knows the streams; only a picture stream goes on, through the size
// limit, to the converter. Called from C: it throws nothing.
void linkVideoPad(GstElement*, GstPad* pad, gpointer limit) noexcept {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const bool video = caps && gst_caps_get_size(caps) > 0 &&
                     g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "video/");
  if (caps) gst_caps_unref(caps);
  if (!video) return;
  GstPad* sinkPad = gst_element_get_static_pad(static_cast<GstElement*>(limit), "sink");
  if (!gst_pad_is_linked(sinkPad)) gst_pad_link(pad, sinkPad);
  gst_object_unref(sinkPad);
}

// Every decoder decodebin plugs that has a choice of IDCT (jpegdec) gets the accurate one, as the camera's
// does. Called from C: it throws nothing.
void decodeAccurately(GstBin*, GstBin*, GstElement* element, gpointer) noexcept {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "idct-method") != nullptr) {
    gst_util_set_object_arg(G_OBJECT(element), "idct-method", camera::kJpegIdctMethod);
  }
}

// What was found too large to decode (by decodebin, or in a decoded stream), on the streaming threads;
// read once the pipeline stopped.
struct SizeGate {
  std::mutex mutex;
  std::optional<std::string> refused;  // "WxH"
};

// Notes the size a caps of a decoded or decodable stream declares when it is beyond the limit; true then.
bool refuseIfTooLarge(const GstCaps* caps, SizeGate& gate) noexcept {
  for (guint i = 0; caps != nullptr && i < gst_caps_get_size(caps); ++i) {
    const GstStructure* s = gst_caps_get_structure(caps, i);
    int width = 0;
    int height = 0;
    if (!gst_structure_get_int(s, "width", &width) || !gst_structure_get_int(s, "height", &height)) continue;
    if (width <= camera::maxFrameSide && height <= camera::maxFrameSide) continue;
    try {
      std::lock_guard lock(gate.mutex);
      if (!gate.refused) gate.refused = std::to_string(width) + "x" + std::to_string(height);
    } catch (const std::exception&) {  // refused all the same, only without the size in the message
    }
    return true;
  }
  return false;
}

// The size a decoder is about to produce, seen before it reaches the size limit that refuses it: a clip
// whose frames are far larger than its header says is reported as the picture it really holds. Called from
// C: it throws nothing.
GstPadProbeReturn noteDecodedSize(GstPad*, GstPadProbeInfo* info, gpointer data) noexcept {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event != nullptr && GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    refuseIfTooLarge(caps, *static_cast<SizeGate*>(data));
  }
  return GST_PAD_PROBE_OK;
}

// A JPEG frame of a clip, before its decoder sees it: the container may declare a small picture while
// the frame holds a huge one, and the decoder would allocate a frame of that size whatever follows it.
// A frame beyond the limit is dropped and noted, which ends decoding. Called from C: it throws nothing.
GstPadProbeReturn refuseLargeJpegFrame(GstPad*, GstPadProbeInfo* info, gpointer data) noexcept {
  auto& gate = *static_cast<SizeGate*>(data);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (buffer == nullptr) return GST_PAD_PROBE_OK;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_DROP;
  const auto size = jpegFrameSize(map.data, map.size);
  gst_buffer_unmap(buffer, &map);
  if (!size || (size->first <= static_cast<std::uint32_t>(camera::maxFrameSide) &&
                size->second <= static_cast<std::uint32_t>(camera::maxFrameSide)))
    return GST_PAD_PROBE_OK;
  try {
    std::lock_guard lock(gate.mutex);
    if (!gate.refused) gate.refused = std::to_string(size->first) + "x" + std::to_string(size->second);
  } catch (const std::exception&) {  // refused all the same, only without the size in the message
  }
  return GST_PAD_PROBE_DROP;
}

// Every JPEG decoder decodebin plugs gets the check above on its input. Called from C: it throws nothing.
void watchDecoder(GstBin*, GstBin*, GstElement* element, gpointer gate) noexcept {
  GstElementFactory* factory = gst_element_get_factory(element);
  const gchar* klass =
      factory != nullptr ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
  if (klass == nullptr || std::strstr(klass, "Decoder") == nullptr) return;
  GstPad* sink = gst_element_get_static_pad(element, "sink");
  if (sink == nullptr) return;
  GstCaps* accepted = gst_pad_get_pad_template_caps(sink);
  GstCaps* jpeg = gst_caps_new_empty_simple("image/jpeg");
  if (gst_caps_can_intersect(accepted, jpeg)) {
    gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, refuseLargeJpegFrame, gate, nullptr);
  }
  gst_caps_unref(jpeg);
  gst_caps_unref(accepted);
  gst_object_unref(sink);
}

// Before decodebin plugs a decoder: a stream whose declared picture is beyond the limit goes no further,
// so no decoder ever allocates a frame for it. Called from C: it throws nothing.
gboolean continueUnlessTooLarge(GstElement*, GstPad*, GstCaps* caps, gpointer data) noexcept {
  return refuseIfTooLarge(caps, *static_cast<SizeGate*>(data)) ? FALSE : TRUE;
}

std::string tooLarge(const std::string& size) {
  return "the picture is " + size + ", more than " + std::to_string(camera::maxFrameSide) +
         " pixels on a side";
}

std::string seconds(GstClockTime time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(time) / GST_SECOND);
  return text;
}

std::string errorText(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  g_free(debug);
  return text;
}

// Lends one decoded sample to the callback as an RGB view; false when the sample is not a usable frame.
bool withFrame(GstSample* sample, std::size_t index, const std::function<bool(const Frame&)>& onFrame,
               bool* keepGoing, GstClockTime* end) {
  GstVideoInfo info;
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return false;
  if (GST_VIDEO_INFO_WIDTH(&info) > camera::maxFrameSide ||
      GST_VIDEO_INFO_HEIGHT(&info) > camera::maxFrameSide)
    return false;
  GstVideoFrame video;
  if (!gst_video_frame_map(&video, &info, buffer, GST_MAP_READ)) return false;
  Frame frame;
  frame.image.data = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&video, 0));
  frame.image.width = GST_VIDEO_FRAME_WIDTH(&video);
  frame.image.height = GST_VIDEO_FRAME_HEIGHT(&video);
  frame.image.stride = static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&video, 0));
  frame.index = index;
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  frame.time = GST_CLOCK_TIME_IS_VALID(pts) ? static_cast<double>(pts) / GST_SECOND : 0.0;
  if (GST_CLOCK_TIME_IS_VALID(pts)) {
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    *end = pts + (GST_CLOCK_TIME_IS_VALID(duration) ? duration : 0);
  }
  *keepGoing = onFrame(frame);
  gst_video_frame_unmap(&video);
  return true;
}

struct FileClose {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};

// A checked PNG or JPEG through its own library, lent to the callback as the one frame of the file. False
// when the reader leaves this picture to the pipeline; `failure` is set when it cannot be decoded.
bool readStill(const std::string& name, PictureKind kind, const std::function<bool(const Frame&)>& onFrame,
               std::optional<std::string>& failure) {
  const std::unique_ptr<std::FILE, FileClose> stream(std::fopen(name.c_str(), "rb"));
  if (!stream) {
    failure = "cannot read " + name + ": " + std::error_code(errno, std::generic_category()).message();
    return true;
  }
  const Picture picture = kind == PictureKind::png ? readPng(stream.get(), camera::maxFrameSide)
                                                   : readJpeg(stream.get(), camera::maxFrameSide);
  if (picture.unsupported) return false;
  if (picture.fault) {
    failure = "cannot decode " + name + ": " + *picture.fault;
    return true;
  }
  Frame frame;
  frame.image.data = picture.rgb.data();
  frame.image.width = picture.width;
  frame.image.height = picture.height;
  frame.image.stride = static_cast<std::size_t>(picture.width) * 3;
  onFrame(frame);
  return true;
}

}  // namespace

std::optional<std::string> decodeFrames(const std::filesystem::path& file,
                                        const std::function<bool(const Frame&)>& onFrame,
                                        PictureDecoder pictures) {
  const std::string name = file.string();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    return "cannot read " + name + ": " + (std::filesystem::exists(file, ec) ? "not a file" : "no such file");
  }
  // A PNG or JPEG is looked at before any decoder sees it: too large, cut short or damaged, it is refused.
  const auto still = checkPicture(file, camera::maxFrameSide);
  if (still.fault) return "cannot decode " + name + ": " + *still.fault;
  if (still.kind != PictureKind::other && pictures == PictureDecoder::direct) {
    std::optional<std::string> failure;
    if (readStill(name, still.kind, onFrame, failure)) return failure;
  }
  GError* initError = nullptr;
  if (!gst_init_check(nullptr, nullptr, &initError)) {
    std::string text = initError ? initError->message : "unknown error";
    if (initError) g_error_free(initError);
    return "cannot start GStreamer: " + text;
  }

  ElementPtr pipeline(gst_pipeline_new("replay"));
  GstElement* source = gst_element_factory_make("filesrc", nullptr);
  GstElement* decode = gst_element_factory_make("decodebin", nullptr);
  // A container may declare a small picture while its frames hold a huge one: every decoded frame passes
  // the size limit before the converter allocates anything for it.
  GstElement* limit = gst_element_factory_make("capsfilter", nullptr);
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (!pipeline || !source || !decode || !limit || !convert || !sink) {
    for (GstElement* e : {source, decode, limit, convert, sink}) {
      if (e) gst_object_unref(e);
    }
    return std::string("cannot decode ") + name + ": GStreamer's base plugins are missing";
  }
  // The path goes in as a property, never through a pipeline description.
  g_object_set(source, "location", name.c_str(), nullptr);
  GstCaps* rgb = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", nullptr);
  g_object_set(sink, "caps", rgb, "sync", FALSE, "max-buffers", 2u, "drop", FALSE, nullptr);
  gst_caps_unref(rgb);
  GstCaps* withinLimit =
      gst_caps_new_simple("video/x-raw", "width", GST_TYPE_INT_RANGE, 1, camera::maxFrameSide, "height",
                          GST_TYPE_INT_RANGE, 1, camera::maxFrameSide, nullptr);
  g_object_set(limit, "caps", withinLimit, nullptr);
  gst_caps_unref(withinLimit);
  gst_bin_add_many(GST_BIN(pipeline.get()), source, decode, limit, convert, sink, nullptr);
  if (!gst_element_link(source, decode) || !gst_element_link_many(limit, convert, sink, nullptr)) {
    return "cannot decode " + name + ": cannot build the decoding pipeline";
  }
  g_signal_connect(decode, "pad-added", G_CALLBACK(linkVideoPad), limit);
  g_signal_connect(decode, "deep-element-added", G_CALLBACK(decodeAccurately), nullptr);
  SizeGate gate;
  g_signal_connect(decode, "autoplug-continue", G_CALLBACK(continueUnlessTooLarge), &gate);
  g_signal_connect(decode, "deep-element-added", G_CALLBACK(watchDecoder), &gate);
  {
    GstPad* limitSink = gst_element_get_static_pad(limit, "sink");
    gst_pad_add_probe(limitSink, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, noteDecodedSize, &gate, nullptr);
    gst_object_unref(limitSink);
  }

  BusPtr bus(gst_element_get_bus(pipeline.get()));
  std::optional<std::string> failure;
  std::size_t frames = 0;
  bool keepGoing = true;
  bool ended = false;
  GstClockTime end = 0;
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  auto* appSink = GST_APP_SINK(sink);
  auto progress = std::chrono::steady_clock::now();
  while (keepGoing) {
    if (SamplePtr sample{gst_app_sink_try_pull_sample(appSink, 50 * GST_MSECOND)}) {
      progress = std::chrono::steady_clock::now();
      if (withFrame(sample.get(), frames, onFrame, &keepGoing, &end)) {
        ++frames;
      } else if (!failure) {
        failure = "a frame that cannot be read";
      }
      continue;
    }
    if (gst_app_sink_is_eos(appSink)) {
      ended = true;
      break;
    }
    // No sample yet: an error stops the pipeline without an end of stream, so look for one.
    MessagePtr message{gst_bus_pop_filtered(bus.get(), static_cast<GstMessageType>(GST_MESSAGE_ERROR))};
    if (message) {
      failure = errorText(message.get());
      break;
    }
    {
      std::lock_guard lock(gate.mutex);
      if (gate.refused) break;
    }
    // A damaged file can leave the demuxer waiting with neither a frame, an end nor an error.
    if (std::chrono::steady_clock::now() - progress > stallLimit) {
      failure = "decoding stalled: nothing came out of it for " + std::to_string(stallLimit.count()) + " s";
      break;
    }
  }
  // A video whose frames stop well short of the length its container declares was cut short or lost
  // frames to damage: the demuxer ends the stream early instead of failing.
  gint64 length = -1;
  if (ended && !failure && still.kind == PictureKind::other && frames > 1 &&
      gst_element_query_duration(pipeline.get(), GST_FORMAT_TIME, &length) && length > 0 &&
      static_cast<GstClockTime>(length) > end + videoEndSlack &&
      static_cast<double>(end) < 0.9 * static_cast<double>(length)) {
    failure = "the video stops at " + seconds(end) + " s of its " +
              seconds(static_cast<GstClockTime>(length)) + " s: it is cut short or damaged";
  }
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);

  {
    std::lock_guard lock(gate.mutex);
    if (gate.refused) return "cannot decode " + name + ": " + tooLarge(*gate.refused);
  }
  if (failure) return "cannot decode " + name + ": " + *failure;
  if (frames == 0 && keepGoing) return "cannot decode " + name + ": no picture in it";
  return std::nullopt;
}

}  // namespace gestly::replay
