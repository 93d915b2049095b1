// CPU used by the camera watcher (capture, conversion, pacing, detection) on a fake camera running at 30
// frames a second in real time, in several scenes: a still scene with no hand, the same with no detector at
// all (what capture costs alone), one hand held in view, and a moving test pattern. Each case runs the real
// watcher with the real hand-pose engine for GESTLY_BENCH_SECONDS (20 by default) after a 2-second warm-up.
//
// The watcher runs as all day long: every pose enabled, no sights (those serve the settings window).
//
// Per case: CPU of the whole process and of the watcher's own threads (every thread but the fake camera's
// source thread, which draws or repeats the picture, work a real camera does outside our process; that
// thread also carries the capture's conversion up to the frame's hand-over, so "watcher" is a floor), as a
// percentage of one core; wake-ups per second (voluntary context switches) of the process and of the
// watcher's threads; palm detector runs per second; gestures fired. The last case prints the cases side
// by side with the still scene's cost over capture alone.
// Targets: still scene with no hand at most 1.5 times capture alone; one hand at most 10 % of a core;
// wake-ups with no hand at most the camera's frame rate + 5 a second.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "camera/camera_watcher.h"
#include "camera/fake_cameras.h"
#include "camera/gst_capture.h"
#include "camera/still_scene.h"
#include "dispatch/clock.h"
#include "dispatch/serial_queue.h"
#include "handpose/hand_tracker.h"

namespace {

using namespace gestly;

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long long threadCpuNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// CPU seconds and voluntary context switches of the process's threads, split into the fake camera's
// source thread (a GStreamer task named after its element, "imagefreeze0:src" or "videotestsrc0:src") and
// every other thread.
struct ThreadTotals {
  double watcherCpu = 0;
  double sourceCpu = 0;
  double watcherSwitches = 0;
  double sourceSwitches = 0;
};

bool isCameraSource(const std::string& name) {
  return name.rfind("imagefreeze", 0) == 0 || name.rfind("videotestsrc", 0) == 0;
}

struct ThreadSample {
  bool source = false;
  double cpu = 0;
  double switches = 0;
};

// Every live thread, by thread id.
std::map<std::string, ThreadSample> sampleThreads() {
  std::map<std::string, ThreadSample> threads;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return threads;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::string name;
    std::getline(std::ifstream(task + "/comm"), name);
    ThreadSample sample;
    sample.source = isCameraSource(name);
    double nanos = 0;
    std::ifstream(task + "/schedstat") >> nanos;
    sample.cpu = nanos / 1e9;
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sample.switches = std::atof(line.c_str() + 24);
    }
    threads[entry->d_name] = sample;
  }
  closedir(dir);
  return threads;
}

// What each thread alive at the end did since the start; a thread that started in between counts from
// zero. A thread that ended in between is missed: summing the totals instead would subtract everything it
// had done before the start, and a pool thread retiring then makes the figures negative.
ThreadTotals threadTotalsBetween(const std::map<std::string, ThreadSample>& before,
                                 const std::map<std::string, ThreadSample>& after) {
  ThreadTotals totals;
  for (const auto& [id, now] : after) {
    const auto then = before.find(id);
    const double cpu = now.cpu - (then != before.end() ? then->second.cpu : 0.0);
    const double switches = now.switches - (then != before.end() ? then->second.switches : 0.0);
    (now.source ? totals.sourceCpu : totals.watcherCpu) += cpu;
    (now.source ? totals.sourceSwitches : totals.watcherSwitches) += switches;
  }
  return totals;
}

double processSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_nvcsw);
}

// Each case's figures, for the side-by-side table at the end.
struct Figures {
  double processCpu = 0;
  double watcherCpu = 0;
  double processWakeups = 0;
  double watcherWakeups = 0;
  double detectorRuns = 0;
  double detectorMsPerCall = 0;  // detector time per frame it was handed
  double hands = 0;
  int fires = 0;
};
std::map<std::string, Figures>& results() {
  static std::map<std::string, Figures> figures;
  return figures;
}

double benchSeconds() {
  if (const char* text = std::getenv("GESTLY_BENCH_SECONDS")) {
    const double value = std::atof(text);
    if (value > 0) return value;
  }
  return 20.0;
}

// Counts what the engine is asked and finds, around the real detector.
class CountingDetector final : public recognition::HandDetector {
 public:
  explicit CountingDetector(std::unique_ptr<recognition::HandDetector> inner) : inner_(std::move(inner)) {}
  std::optional<std::vector<recognition::HandObservation>> detect(
      const recognition::ImageView& image) override {
    const long long start = threadCpuNanos();
    auto hands = inner_->detect(image);
    busyNanos.fetch_add(threadCpuNanos() - start);
    frames.fetch_add(1);
    if (hands) handsSeen.fetch_add(static_cast<int>(hands->size()));
    return hands;
  }
  void resetTracking() override { inner_->resetTracking(); }
  void setHolding(bool holding) override { inner_->setHolding(holding); }
  std::atomic<int> frames{0};
  std::atomic<int> handsSeen{0};
  std::atomic<long long> busyNanos{0};

 private:
  std::unique_ptr<recognition::HandDetector> inner_;
};

camera::GstCapture& capture() {
  // The fake provider must exist before the device monitor starts.
  static camera::GstCapture* instance = [] {
    camera::fakes::install();
    return new camera::GstCapture();
  }();
  return *instance;
}

// Finds nothing, at no cost: what capture, conversion and pacing cost on their own.
class NoDetector final : public recognition::HandDetector {
 public:
  std::optional<std::vector<recognition::HandObservation>> detect(const recognition::ImageView&) override {
    return std::vector<recognition::HandObservation>{};
  }
};

// The engine each case runs: the program's own, none at all, or the lite palm detector in its place.
enum class Engine { standard, none, litePalm };

void runWatcher(benchmark::State& state, const std::string& name, const camera::fakes::FakeCamera& camera,
                Engine kind = Engine::standard) {
  std::string error;
  std::unique_ptr<recognition::HandDetector> engine;
  switch (kind) {
    case Engine::standard:
      engine = handpose::makeHandDetector(handpose::defaultModelsDir(), &error);
      break;
    case Engine::none:
      engine = std::make_unique<NoDetector>();
      break;
    case Engine::litePalm:
      engine =
          handpose::makeHandTracker(handpose::defaultModelsDir(),
                                    {handpose::ModelSize::lite, handpose::kDefaultModels.landmark}, &error);
      break;
  }
  if (!engine) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto* tracker = dynamic_cast<handpose::HandTracker*>(engine.get());
  auto counting = std::make_unique<CountingDetector>(std::move(engine));
  CountingDetector& counter = *counting;

  auto& service = capture();
  camera::fakes::plug(camera);
  dispatch::SerialQueue mainQueue("bench.main");
  dispatch::MonotonicClock clock;
  std::mutex mutex;
  std::condition_variable changed;
  bool watching = false;
  {
    camera::CameraWatcher watcher(mainQueue, clock, std::move(counting), service, false);
    const dispatch::Subscription heard1 = watcher.onState.connect([&](const camera::State& s) {
      std::lock_guard lock(mutex);
      watching = s.kind == camera::State::Kind::watching;
      changed.notify_all();
    });
    std::atomic<int> fires{0};
    const dispatch::Subscription heard2 = watcher.onSight.connect([](const camera::Sight&) {});
    const dispatch::Subscription heard3 =
        watcher.onTrigger.connect([&](recognition::Pose, recognition::Side) { fires.fetch_add(1); });
    // As all day long: every pose enabled, no sights (those are for the settings window's practice).
    watcher.update(
        {true, std::nullopt, {recognition::allPoses.begin(), recognition::allPoses.end()}, 0.5, false});
    {
      std::unique_lock lock(mutex);
      if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return watching; })) {
        state.SkipWithError("the fake camera was not watched");
        camera::fakes::unplug(camera.serial);
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // warm-up: pools, first detections

    const double seconds = benchSeconds();
    double cpu = 0;
    double wall = 0;
    int frames = 0;
    int hands = 0;
    double detecting = 0;
    double watcherCpu = 0;
    double switches = 0;
    double watcherSwitches = 0;
    std::size_t palmRuns = 0;
    for (auto _ : state) {
      const int frames0 = counter.frames.load();
      const int hands0 = counter.handsSeen.load();
      const long long busy0 = counter.busyNanos.load();
      const std::size_t palm0 = tracker ? tracker->counters().palmRuns : 0;
      const auto threads0 = sampleThreads();
      const double switches0 = processSwitches();
      const double cpu0 = cpuSeconds();
      const auto wall0 = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      cpu += cpuSeconds() - cpu0;
      wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
      switches += processSwitches() - switches0;
      const ThreadTotals threads = threadTotalsBetween(threads0, sampleThreads());
      watcherCpu += threads.watcherCpu;
      watcherSwitches += threads.watcherSwitches;
      // The counter is written on the watcher's queue; a stale read only shifts a run between cases.
      palmRuns += (tracker ? tracker->counters().palmRuns : 0) - palm0;
      frames += counter.frames.load() - frames0;
      hands += counter.handsSeen.load() - hands0;
      detecting += static_cast<double>(counter.busyNanos.load() - busy0) / 1e9;
    }
    Figures figures;
    figures.processCpu = 100.0 * cpu / wall;
    figures.watcherCpu = 100.0 * watcherCpu / wall;
    figures.processWakeups = switches / wall;
    figures.watcherWakeups = watcherSwitches / wall;
    figures.detectorRuns = static_cast<double>(palmRuns) / wall;
    figures.detectorMsPerCall = frames > 0 ? 1000.0 * detecting / frames : 0.0;
    figures.hands = frames > 0 ? static_cast<double>(hands) / frames : 0.0;
    figures.fires = fires.load();
    results()[name] = figures;
    state.counters["cpu_percent_of_one_core"] = figures.processCpu;
    state.counters["watcher_cpu_percent"] = figures.watcherCpu;
    state.counters["detector_percent_of_one_core"] = 100.0 * detecting / wall;
    state.counters["analysed_frames_per_s"] = frames / wall;
    state.counters["palm_runs_per_s"] = figures.detectorRuns;
    state.counters["wakeups_per_s"] = figures.processWakeups;
    state.counters["watcher_wakeups_per_s"] = figures.watcherWakeups;
    state.counters["hands_per_analysed_frame"] = figures.hands;
    state.counters["fires"] = figures.fires;
    watcher.update({false, std::nullopt, {}, 0.5, false});
  }
  camera::fakes::unplug(camera.serial);
}

const std::string photos = "/usr/share/doc/opencv-doc/opencv4/html/";

// No hand in view, as the brief for the figure asks: a moving test pattern. Drawing the pattern costs the
// fake camera itself about 4-5 % of a core at 30 frames a second, which a real camera does not cost.
void BM_WatcherNoHandTestPattern(benchmark::State& state) {
  runWatcher(state, __func__, camera::fakes::testPattern("bench-pattern", "Pattern Camera", 30, "ball"));
}

// No hand in view from a camera that, like a real one, costs next to nothing per frame: a still photo of
// a building repeated by imagefreeze (the same buffer each frame).
void BM_WatcherNoHandStillScene(benchmark::State& state) {
  runWatcher(state, __func__,
             camera::fakes::imageFile("bench-scene", "Scene Camera", photos + "building.jpg", 640, 480, 30));
}

// The same with the lite palm detector, which misses more small and noisy hands: what switching would save.
void BM_WatcherNoHandStillSceneLitePalm(benchmark::State& state) {
  runWatcher(
      state, __func__,
      camera::fakes::imageFile("bench-scene-lite", "Scene Camera", photos + "building.jpg", 640, 480, 30),
      Engine::litePalm);
}

// The capture side alone (frame delivery, pacing, conversion of the due frames) with a detector that costs
// nothing.
void BM_CaptureOnlyStillScene(benchmark::State& state) {
  runWatcher(state, __func__,
             camera::fakes::imageFile("bench-capture", "Scene Camera", photos + "building.jpg", 640, 480, 30),
             Engine::none);
}

// The capture side alone on a camera that only offers JPEG (many webcams do at their larger sizes), with
// a detector that costs nothing. The fake camera encodes each of its frames, which a real one does in its
// own hardware: compare with and without frames dropped before the decoder, not with the raw camera.
void BM_CaptureOnlyJpegCamera(benchmark::State& state) {
  const std::string caps = "image/jpeg,width=640,height=480,framerate=30/1";
  runWatcher(state, __func__,
             camera::fakes::FakeCamera{"bench-jpeg", "JPEG Camera",
                                       "videotestsrc is-live=true pattern=ball ! "
                                       "video/x-raw,width=640,height=480,framerate=30/1 ! jpegenc",
                                       caps},
             Engine::none);
}

// One open hand held in view.
void BM_WatcherOneHand(benchmark::State& state) {
  runWatcher(state, __func__,
             camera::fakes::imageFile("bench-hand", "Hand Camera", photos + "Back_Projection_Theory0.jpg",
                                      640, 480, 30));
}

// The cases that ran, side by side, and the still scene's cost over capture alone.
void BM_Summary(benchmark::State& state) {
  for (auto _ : state) {
  }
  const auto& all = results();
  std::fprintf(stderr, "\n%-40s %9s %9s %9s %9s %9s %9s %7s %6s\n", "case", "cpu %", "watcher %", "wakeups/s",
               "watcher/s", "palm/s", "ms/call", "hands", "fires");
  for (const auto& [name, f] : all) {
    std::fprintf(stderr, "%-40s %9.2f %9.2f %9.1f %9.1f %9.2f %9.1f %7.2f %6d\n", name.c_str(), f.processCpu,
                 f.watcherCpu, f.processWakeups, f.watcherWakeups, f.detectorRuns, f.detectorMsPerCall,
                 f.hands, f.fires);
  }
  const auto idle = all.find("BM_WatcherNoHandStillScene");
  const auto capture = all.find("BM_CaptureOnlyStillScene");
  if (idle != all.end() && capture != all.end() && capture->second.processCpu > 0) {
    state.counters["idle_over_capture"] = idle->second.processCpu / capture->second.processCpu;
    state.counters["idle_over_capture_watcher_threads"] =
        capture->second.watcherCpu > 0 ? idle->second.watcherCpu / capture->second.watcherCpu : 0.0;
    std::fprintf(stderr, "still scene over capture alone: %.2fx (process), %.2fx (watcher threads)\n",
                 state.counters["idle_over_capture"].value,
                 state.counters["idle_over_capture_watcher_threads"].value);
    // In an empty room nearly all that is left is one palm run per refresh: how much that is on this
    // machine says whether the ratio above is set by the code or by the speed of the model here.
    const double palmShare = idle->second.detectorMsPerCall / 10.0 / camera::StillScene::kRefreshInterval;
    std::fprintf(stderr,
                 "a palm run takes %.1f ms here: one per %.0f s refresh is %.2f %% of a core, %.2fx capture "
                 "alone by itself\n",
                 idle->second.detectorMsPerCall, camera::StillScene::kRefreshInterval, palmShare,
                 palmShare / capture->second.processCpu);
  }
  double load[3] = {0, 0, 0};
  std::ifstream("/proc/loadavg") >> load[0] >> load[1] >> load[2];
  std::fprintf(stderr, "load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

BENCHMARK(BM_WatcherNoHandTestPattern)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_WatcherNoHandStillScene)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_WatcherNoHandStillSceneLitePalm)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_CaptureOnlyStillScene)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_CaptureOnlyJpegCamera)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_WatcherOneHand)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Summary)->Iterations(1);

}  // namespace
