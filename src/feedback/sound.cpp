#include "feedback/sound.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <array>
#include <mutex>
#include <string_view>

#include "feedback/gst_handles.h"

namespace gestly::feedback {
namespace {

// Sinks that talk to a real output, in the order a Linux desktop is most likely to have them. The
// automatic sink comes last because, when nothing works, it quietly hands back a fake sink that swallows
// the sound; that case is caught below and counts as no output.
constexpr std::array<const char*, 4> sinkFactories{"pulsesink", "pipewiresink", "alsasink", "autoaudiosink"};

// The automatic sink would also try JACK. Opening a JACK client goes through libjack's shared metadata
// database under /dev/shm, and a client killed while holding its lock leaves every later client waiting
// for ever, so a chime could hang in "opening" on a machine that runs no JACK server at all. Desktops
// reach sound through PulseAudio or PipeWire (both tried first), so JACK is left out of the search.
void leaveOutJack() {
  const GstPluginFeaturePtr jack(gst_registry_lookup_feature(gst_registry_get(), "jackaudiosink"));
  if (jack) gst_plugin_feature_set_rank(jack.get(), GST_RANK_NONE);
}

bool initGStreamer() {
  static const bool ok = [] {
    if (gst_init_check(nullptr, nullptr, nullptr) == FALSE) return false;
    leaveOutJack();
    return true;
  }();
  return ok;
}

std::string factoryName(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  const gchar* name = factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : nullptr;
  return name ? name : "";
}

// True when a bin (the automatic sink) ended up holding only a fake sink.
bool isFakeOutput(GstElement* sink) {
  if (!GST_IS_BIN(sink)) return factoryName(sink) == "fakesink";
  bool fake = false;
  bool real = false;
  const GstIteratorPtr it(gst_bin_iterate_recurse(GST_BIN(sink)));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it.get(), &item) == GST_ITERATOR_OK) {
    auto* child = GST_ELEMENT(g_value_get_object(&item));
    if (!GST_IS_BIN(child)) (factoryName(child) == "fakesink" ? fake : real) = true;
    g_value_reset(&item);
  }
  g_value_unset(&item);
  return fake || !real;
}

// Ends a run and closes the output. The pipeline goes to READY first, which stops every element's
// streaming (the sink's first, the source's thread last) while the output is still open; only then is it
// closed. Straight to NULL, a bin whose start has not finished closes its sink before its source: the
// source's thread can then still ask pulsesink for caps after its connection is gone, and pulsesink
// aborts the process on that (seen when the sound server goes away as a play starts).
void halt(GstElement* pipeline) {
  gst_element_set_state(pipeline, GST_STATE_READY);
  gst_element_set_state(pipeline, GST_STATE_NULL);
}

// Longer than any sound played here (the chimes last about half a second). A run that has not ended by
// then is ended here: when the sound server goes away at the wrong moment of a start, the sink may post
// neither an error nor the end of the stream, and the sound would stay "playing" for good.
constexpr double kLongestRun = 5.0;

}  // namespace

// Lives on the sound's queue: every GStreamer state change happens there. The streaming threads only
// feed the data and post end-of-stream back to the queue.
struct Sound::Player {
  dispatch::Queue* queue = nullptr;
  GstBufferPtr data;
  double volume = 1.0;
  GstElementPtr pipeline;
  std::atomic<Output> output{Output::opening};
  std::atomic<int> starts{0};
  std::atomic<bool> playing{false};
  std::atomic<int> run{0};          // which play the streaming side is serving
  std::atomic<bool> pushed{false};  // the current run's data is queued in the source
  mutable std::mutex nameMutex;
  std::string sinkName;

  ~Player() {
    if (pipeline) halt(pipeline.get());
  }

  void open(const std::vector<std::uint8_t>& wav) {
    if (!initGStreamer()) {
      output = Output::absent;
      return;
    }
    data.reset(gst_buffer_new_memdup(wav.data(), wav.size()));
    for (const char* factory : sinkFactories) {
      if (tryOpen(factory)) {
        std::lock_guard lock(nameMutex);
        sinkName = factory;
        output = Output::present;
        return;
      }
    }
    output = Output::absent;
  }

  bool tryOpen(const char* factory) {
    const auto make = [](const char* name) { return adoptFloating(gst_element_factory_make(name, nullptr)); };
    const GstElementPtr sink = make(factory);
    if (!sink) return false;
    GstElementPtr bin = adoptFloating(gst_pipeline_new("gestly-sound"));
    const GstElementPtr source = make("appsrc");
    const GstElementPtr parse = make("wavparse");
    const GstElementPtr convert = make("audioconvert");
    const GstElementPtr resample = make("audioresample");
    const GstElementPtr gain = make("volume");
    if (!source || !parse || !convert || !resample || !gain) return false;
    gst_bin_add_many(GST_BIN(bin.get()), source.get(), parse.get(), convert.get(), resample.get(), gain.get(),
                     sink.get(), nullptr);
    if (!gst_element_link_many(source.get(), parse.get(), convert.get(), resample.get(), gain.get(),
                               sink.get(), nullptr))
      return false;
    const GstCapsPtr caps(gst_caps_new_empty_simple("audio/x-wav"));
    g_object_set(source.get(), "caps", caps.get(), "format", GST_FORMAT_BYTES, nullptr);
    g_object_set(gain.get(), "volume", volume, nullptr);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = &Player::needData;
    gst_app_src_set_callbacks(GST_APP_SRC(source.get()), &callbacks, this, nullptr);
    const GstBusPtr bus(gst_element_get_bus(bin.get()));
    gst_bus_set_sync_handler(bus.get(), &Player::busMessage, this, nullptr);

    // Going to READY opens the device or connects to the sound server; a refusal means no output here.
    const bool opened = gst_element_set_state(bin.get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    const bool real = opened && !isFakeOutput(sink.get());
    // Between plays the pipeline holds no connection: a sound server that restarts meanwhile is simply
    // reached afresh by the next play.
    gst_element_set_state(bin.get(), GST_STATE_NULL);
    if (!real) return false;
    pipeline = std::move(bin);
    return true;
  }

  void stop() {
    if (!pipeline) return;
    halt(pipeline.get());
    playing = false;
  }

  void play() {
    if (!pipeline) return;
    // A play that is already running would just continue; the chime always stops first, but a bare play
    // restarts too rather than doing nothing.
    halt(pipeline.get());
    run.fetch_add(1);
    pushed = false;
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      // The server went away since the output was opened; the next play tries again.
      halt(pipeline.get());
      playing = false;
      return;
    }
    playing = true;
    starts.fetch_add(1);
    const int started = run.load();
    queue->asyncAfter(kLongestRun, [this, started] {
      if (!pipeline || run.load() != started || !playing) return;  // ended, stopped, or a newer play
      halt(pipeline.get());
      playing = false;
    });
  }

  // Streaming thread: hand the whole file over once per run, then end the stream.
  static void needData(GstAppSrc* source, guint, gpointer self) {
    auto* player = static_cast<Player*>(self);
    if (player->pushed.exchange(true)) return;
    gst_app_src_push_buffer(source, gst_buffer_ref(player->data.get()));
    gst_app_src_end_of_stream(source);
  }

  // Streaming thread: state changes are not allowed here, so the end of a run goes back to the queue.
  static GstBusSyncReply busMessage(GstBus*, GstMessage* message, gpointer self) {
    const GstMessagePtr owned(message);
    auto* player = static_cast<Player*>(self);
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    // Errors while the output is being opened belong to sinks that were tried and dropped.
    if ((type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) && player->output.load() == Output::present) {
      const int finished = player->run.load();
      player->queue->async([player, finished] {
        if (!player->pipeline || player->run.load() != finished) return;  // a newer play took over
        halt(player->pipeline.get());
        player->playing = false;
      });
    }
    return GST_BUS_DROP;
  }
};

Sound::Sound(std::vector<std::uint8_t> wav, double volume)
    : player_(std::make_shared<Player>()), queue_("gestly.sound") {
  player_->queue = &queue_;
  player_->volume = volume;
  queue_.async([player = player_, bytes = std::move(wav)] { player->open(bytes); });
}

Sound::~Sound() {
  queue_.async([player = player_] {
    player->run.fetch_add(1);  // so an end of stream still on its way changes nothing
    if (player->pipeline) halt(player->pipeline.get());
  });
}

void Sound::stop() {
  queue_.async([player = player_] { player->stop(); });
}

void Sound::play() {
  queue_.async([player = player_] { player->play(); });
}

Sound::Output Sound::output() const {
  return player_->output.load();
}

std::string Sound::sinkName() const {
  std::lock_guard lock(player_->nameMutex);
  return player_->sinkName;
}

int Sound::starts() const {
  return player_->starts.load();
}

bool Sound::isPlaying() const {
  return player_->playing.load();
}

}  // namespace gestly::feedback
