// The hand-pose engine per 640x480 frame, single-threaded, for each pair of models (palm detector and
// landmark model, lite or full): a frame whose one hand is tracked (landmark model only), a frame with two
// tracked hands, a frame that also runs the palm detector, the mean frame with one hand in view while two
// may be followed, and a frame without a hand. Before the timings
// it prints each pair's resident memory (measured in a fresh child process) and its accuracy on the
// opencv-doc photos, the figures the default pair was chosen from.
//
// Run: build/<dir>/bench/handpose_bench (models from $GESTLY_MODELS_DIR or the usual folders).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "handpose/hand_tracker.h"
#include "handpose/image_sampling.h"
#include "handpose/photos.h"
#include "inference/model.h"
#include "recognition/hand_reader.h"

namespace {

using gestly::handpose::HandTracker;
using gestly::handpose::ModelChoice;
using gestly::handpose::ModelSize;
using gestly::recognition::HandObservation;
using gestly::testing::Photo;

const ModelChoice kPairs[] = {{ModelSize::lite, ModelSize::lite},
                              {ModelSize::lite, ModelSize::full},
                              {ModelSize::full, ModelSize::lite},
                              {ModelSize::full, ModelSize::full}};

std::string pairName(ModelChoice m) {
  auto name = [](ModelSize s) { return s == ModelSize::lite ? std::string("lite") : std::string("full"); };
  return "palm_" + name(m.palm) + "/landmark_" + name(m.landmark);
}

std::unique_ptr<HandTracker> makeTracker(ModelChoice models, std::size_t maxHands = 2) {
  std::string error;
  auto tracker =
      gestly::handpose::makeHandTracker(gestly::handpose::defaultModelsDir(), models, &error, maxHands);
  if (!tracker) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  return tracker;
}

Photo photo(const std::string& name, const std::vector<std::string>& options = {}) {
  std::string error;
  auto p = gestly::testing::loadPhoto(gestly::testing::kOpenCvPhotos / name, options, &error);
  if (!p) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  return std::move(*p);
}

// Frames of the webcam's size made from the photos.
struct Frames {
  Photo oneHand;
  Photo twoHands;
  Photo noHand;
};

const Frames& frames() {
  static const Frames f = [] {
    Frames made;
    const std::vector<std::string> fit{"-resize",  "480x480", "-background", "#808080",
                                       "-gravity", "center",  "-extent",     "640x480"};
    made.oneHand = photo("Back_Projection_Theory0.jpg", fit);
    const std::vector<std::string> half{"-resize",  "300x400", "-background", "#808080",
                                        "-gravity", "center",  "-extent",     "320x480"};
    const Photo left = photo("Back_Projection_Theory2.jpg", half);
    const Photo right = photo("Back_Projection1_Source_Image.jpg", half).mirrored();
    made.twoHands = Photo{640, 480, std::vector<std::uint8_t>(640 * 480 * 3)};
    for (int y = 0; y < 480; ++y) {
      std::copy_n(&left.pixels[static_cast<std::size_t>(y * 320 * 3)], 320 * 3,
                  &made.twoHands.pixels[static_cast<std::size_t>(y * 640 * 3)]);
      std::copy_n(&right.pixels[static_cast<std::size_t>(y * 320 * 3)], 320 * 3,
                  &made.twoHands.pixels[static_cast<std::size_t>(y * 640 * 3 + 320 * 3)]);
    }
    made.noHand = photo("building.jpg", {"-resize", "640x480!"});
    return made;
  }();
  return f;
}

// Times each frame on its own, so the reported figure is a true per-frame median.
// `forget` drops the tracked hands before each frame (untimed), for frames that must run the palm detector.
void timeFrames(benchmark::State& state, HandTracker& tracker, const Photo& frame, std::size_t hands,
                bool palmExpected, bool forget = false) {
  std::vector<double> ms;
  ms.reserve(4096);
  for (auto _ : state) {
    if (forget) tracker.resetTracking();
    const auto palmRuns = tracker.counters().palmRuns;
    const auto start = std::chrono::steady_clock::now();
    const auto found = tracker.detect(frame.view());
    const auto end = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    if (!found || found->size() != hands || (tracker.counters().palmRuns != palmRuns) != palmExpected) {
      state.SkipWithError("the frame did not go the way this benchmark measures");
      break;
    }
  }
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  // The fastest frame shows what the engine costs when the machine's other work leaves it alone.
  state.counters["min_ms"] = ms.front();
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
}

void trackedHand(benchmark::State& state, ModelChoice models) {
  // Following one hand: once it is tracked, only the landmark model runs.
  auto tracker = makeTracker(models, 1);
  tracker->detect(frames().oneHand.view());
  timeFrames(state, *tracker, frames().oneHand, 1, false);
}

void twoTrackedHands(benchmark::State& state, ModelChoice models) {
  auto tracker = makeTracker(models);
  tracker->detect(frames().twoHands.view());
  timeFrames(state, *tracker, frames().twoHands, 2, false);
}

void palmAndLandmarks(benchmark::State& state, ModelChoice models) {
  // A frame that finds the hand with the palm detector and reads it: the first frame with a hand, and the
  // frames that look for a second hand while one is followed.
  auto tracker = makeTracker(models);
  timeFrames(state, *tracker, frames().oneHand, 1, true, true);
}

void oneHandOfTwo(benchmark::State& state, ModelChoice models) {
  // One hand in view while up to two are followed, as the camera watcher runs: the landmark model on every
  // frame, the palm detector looking for a second hand on one frame in kPalmSearchInterval. The mean is
  // the figure that counts here.
  auto tracker = makeTracker(models);
  tracker->detect(frames().oneHand.view());
  double total = 0;
  std::size_t count = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto found = tracker->detect(frames().oneHand.view());
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++count;
    if (!found || found->size() != 1) {
      state.SkipWithError("the frame did not go the way this benchmark measures");
      break;
    }
  }
  if (count > 0) state.counters["mean_ms"] = total / static_cast<double>(count);
}

void noHand(benchmark::State& state, ModelChoice models) {
  auto tracker = makeTracker(models);
  timeFrames(state, *tracker, frames().noHand, 0, true);
}

// The frames of a clip (every image in $GESTLY_BENCH_FRAMES, in name order), each in turn as the camera
// would deliver them, the tracker following hands from one to the next: the figure bench/peer_bench.sh sets
// beside another hand-pose implementation run on the same frames.
std::vector<Photo> clipFrames() {
  std::vector<Photo> made;
  const char* dir = std::getenv("GESTLY_BENCH_FRAMES");  // NOLINT(concurrency-mt-unsafe): single-threaded
  if (dir == nullptr) return made;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::string error;
    auto p = gestly::testing::loadPhoto(file, {}, &error);
    if (p) made.push_back(std::move(*p));
  }
  return made;
}

void clip(benchmark::State& state, ModelChoice models, const std::vector<Photo>* frames) {
  auto tracker = makeTracker(models);
  for (const Photo& frame : *frames) tracker->detect(frame.view());
  for (auto _ : state)
    for (const Photo& frame : *frames) benchmark::DoNotOptimize(tracker->detect(frame.view()));
  state.counters["ms_per_frame"] =
      benchmark::Counter(static_cast<double>(frames->size()) / 1000.0,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["frames"] = static_cast<double>(frames->size());
}

// The engine's own work around the models, to tell it apart from the models' time, on each instruction
// set the sampling has code for (the engine itself uses the best).
void letterbox(benchmark::State& state, gestly::handpose::SamplingIsa isa) {
  std::vector<float> tensor(192 * 192 * 3);
  for (auto _ : state) {
    gestly::handpose::letterboxTensor(frames().oneHand.view(), 192, tensor.data(), isa);
    benchmark::DoNotOptimize(tensor.data());
  }
}

void crop(benchmark::State& state, gestly::handpose::HandRegion region, gestly::handpose::SamplingIsa isa) {
  std::vector<float> tensor(224 * 224 * 3);
  for (auto _ : state) {
    gestly::handpose::cropTensor(frames().oneHand.view(), region, 224, tensor.data(), isa);
    benchmark::DoNotOptimize(tensor.data());
  }
}

void modelRun(benchmark::State& state, std::filesystem::path file) {
  std::string error;
  auto model = gestly::inference::Model::load(file, &error);
  if (!model) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::fill(model->input().begin(), model->input().end(), 0.5f);
  for (auto _ : state) benchmark::DoNotOptimize(model->run());
}

long statusKilobytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

// Resident memory of a process that has loaded one pair and analysed a frame with a hand, measured in a
// child so pairs measured earlier do not count.
void printMemory() {
  std::printf("Resident memory after the first frame with a hand (fresh process per pair):\n");
  const Photo& frame = frames().oneHand;
  for (const ModelChoice models : kPairs) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const long before = statusKilobytes("VmRSS");
      auto tracker = makeTracker(models);
      tracker->detect(frame.view());
      tracker->detect(frame.view());
      const long after = statusKilobytes("VmRSS");
      const long peak = statusKilobytes("VmHWM");
      char text[128];
      const int n = std::snprintf(text, sizeof text, "%ld %ld %ld", before, after, peak);
      if (write(fds[1], text, static_cast<std::size_t>(n)) < 0) _exit(1);
      _exit(0);
    }
    close(fds[1]);
    char text[128] = {};
    const ssize_t n = read(fds[0], text, sizeof text - 1);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    long before = 0, after = 0, peak = 0;
    if (n <= 0 || std::sscanf(text, "%ld %ld %ld", &before, &after, &peak) != 3) continue;
    std::printf("  %-28s process %6.1f MB (peak %6.1f MB), engine %6.1f MB\n", pairName(models).c_str(),
                after / 1024.0, peak / 1024.0, (after - before) / 1024.0);
  }
}

double palmLength(const HandObservation& hand, double aspect) {
  const auto w = hand.joint(gestly::recognition::Joint::wrist);
  const auto m = hand.joint(gestly::recognition::Joint::middleMCP);
  return std::hypot((w->x - m->x) * aspect, w->y - m->y);
}

// Accuracy on the photos: poses and sides on the upright open palms, hands found where there are none,
// and how far each pair's joints lie from those of the full pair (in palm lengths).
void printAccuracy() {
  const std::vector<std::string> palms{"Back_Projection_Theory0.jpg", "Back_Projection_Theory2.jpg",
                                       "Back_Projection1_Source_Image.jpg"};
  const std::vector<std::string> sideways{"handSrc.jpg", "handDst.jpg"};
  const std::vector<std::string> empty{"building.jpg", "orange.jpg", "apple.jpg", "coins.jpg", "graf.png"};
  std::map<std::string, Photo> photos;
  for (const auto* list : {&palms, &sideways, &empty}) {
    for (const auto& name : *list) photos.emplace(name, photo(name));
  }
  auto detect = [&](ModelChoice models, const std::string& name) {
    auto tracker = makeTracker(models);
    return tracker->detect(photos.at(name).view()).value_or(std::vector<HandObservation>{});
  };
  std::map<std::string, HandObservation> reference;
  for (const auto* list : {&palms, &sideways}) {
    for (const auto& name : *list) {
      const auto hands = detect({ModelSize::full, ModelSize::full}, name);
      if (hands.size() == 1) reference.emplace(name, hands.front());
    }
  }
  // The open palms made harder: small in a webcam-sized frame, turned, dark, flat, noisy, blurred.
  // These separate the pairs better than the plain photos, which every pair reads.
  std::vector<std::pair<std::string, Photo>> variants;
  const std::vector<std::pair<std::string, std::vector<std::string>>> edits{
      {"small", {"-resize", "120x120"}},
      {"turned left", {"-background", "#808080", "-rotate", "-30", "-resize", "300x300"}},
      {"turned right", {"-background", "#808080", "-rotate", "30", "-resize", "300x300"}},
      {"dark", {"-modulate", "30", "-resize", "300x300"}},
      {"flat", {"+level", "35%,65%", "-resize", "300x300"}},
      {"noisy", {"-attenuate", "0.8", "+noise", "Gaussian", "-resize", "300x300"}},
      {"blurred", {"-resize", "300x300", "-blur", "0x3"}},
      {"tiny", {"-resize", "90x90"}},
      {"turned far", {"-background", "#808080", "-rotate", "55", "-resize", "300x300"}},
      {"dim", {"-modulate", "45", "-resize", "200x200"}},
      {"grainy", {"-attenuate", "0.5", "+noise", "Gaussian", "-resize", "200x200"}},
  };
  for (const auto& name : palms) {
    for (const auto& [label, edit] : edits) {
      std::vector<std::string> options = edit;
      for (const char* o : {"-background", "#808080", "-gravity", "center", "-extent", "640x480"}) {
        options.push_back(o);
      }
      variants.emplace_back(name + " " + label, photo(name, options));
    }
  }
  std::printf("Accuracy on the opencv-doc photos:\n");
  for (const ModelChoice models : kPairs) {
    int openPalms = 0, leftSides = 0, sidewaysFound = 0, falseHands = 0, compared = 0;
    double presence = 0, deviation = 0, worst = 0;
    for (const auto* list : {&palms, &sideways}) {
      for (const auto& name : *list) {
        const auto hands = detect(models, name);
        if (hands.size() != 1) continue;
        const auto& hand = hands.front();
        const double aspect = photos.at(name).aspect();
        if (list == &palms) {
          const auto reading = gestly::recognition::HandReader::read(hand, aspect);
          openPalms += reading && reading->pose == gestly::recognition::Pose::openPalm;
          leftSides += hand.chirality == gestly::recognition::Side::left;
          presence += hand.joint(gestly::recognition::Joint::indexMCP)->confidence;
        } else {
          ++sidewaysFound;
        }
        if (auto ref = reference.find(name); ref != reference.end()) {
          const double palm = palmLength(ref->second, aspect);
          double sum = 0;
          for (std::size_t j = 0; j < gestly::recognition::kJointCount; ++j) {
            const auto a = (*hand.joints)[j];
            const auto b = (*ref->second.joints)[j];
            const double d = std::hypot((a->x - b->x) * aspect, a->y - b->y) / palm;
            sum += d;
            worst = std::max(worst, d);
          }
          deviation += sum / gestly::recognition::kJointCount;
          ++compared;
        }
      }
    }
    for (const auto& name : empty) falseHands += static_cast<int>(detect(models, name).size());
    int hardReads = 0;
    std::string misses;
    for (const auto& [name, variant] : variants) {
      auto tracker = makeTracker(models);
      const auto hands = tracker->detect(variant.view());
      if (hands && hands->size() == 1) {
        const auto reading = gestly::recognition::HandReader::read(hands->front(), variant.aspect());
        const bool read = reading && reading->pose == gestly::recognition::Pose::openPalm;
        hardReads += read;
        if (!read) misses += (misses.empty() ? "" : ", ") + name + " (no pose)";
      } else {
        misses += (misses.empty() ? "" : ", ") + name + " (" + std::to_string(hands ? hands->size() : 0) +
                  " hands)";
      }
    }
    std::printf(
        "  %-28s openPalm %d/3, left side %d/3, sideways hands found %d/2, hands in empty photos %d/5,\n"
        "  %-28s mean presence %.3f, joints from the full pair: mean %.3f, worst %.3f palm,\n"
        "  %-28s openPalm in harder variants %d/%zu, missed: %s\n",
        pairName(models).c_str(), openPalms, leftSides, sidewaysFound, falseHands, "", presence / 3,
        compared ? deviation / compared : 0.0, worst, "", hardReads, variants.size(),
        misses.empty() ? "none" : misses.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  printMemory();
  printAccuracy();
  std::fflush(stdout);
  for (const auto isa : gestly::handpose::kAllSamplingIsas) {
    if (!gestly::handpose::runsSamplingIsa(isa)) continue;
    const std::string suffix = std::string("/") + gestly::handpose::samplingIsaName(isa);
    benchmark::RegisterBenchmark(("Letterbox640x480To192" + suffix).c_str(), letterbox, isa)
        ->Unit(benchmark::kMillisecond);
    // A hand inside the frame, and one at its corner, whose crop repeats the edge pixels.
    benchmark::RegisterBenchmark(("CropTo224" + suffix).c_str(), crop,
                                 gestly::handpose::HandRegion{0.5, 0.45, 0.5, 0.66, 0.3}, isa)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("CropTo224AtTheCorner" + suffix).c_str(), crop,
                                 gestly::handpose::HandRegion{0.9, 0.85, 0.5, 0.66, -0.4}, isa)
        ->Unit(benchmark::kMillisecond);
  }
  const auto dir = gestly::handpose::defaultModelsDir();
  for (const ModelSize size : {ModelSize::lite, ModelSize::full}) {
    const auto palm = gestly::handpose::palmModelFile(dir, size);
    const auto landmark = gestly::handpose::landmarkModelFile(dir, size);
    benchmark::RegisterBenchmark(("ModelRun/" + palm.stem().string()).c_str(), modelRun, palm)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ModelRun/" + landmark.stem().string()).c_str(), modelRun, landmark)
        ->Unit(benchmark::kMillisecond);
  }
  static const std::vector<Photo> clipped = clipFrames();
  for (const ModelChoice models : kPairs) {
    const std::string pair = pairName(models);
    if (!clipped.empty())
      benchmark::RegisterBenchmark(("Clip/" + pair).c_str(), clip, models, &clipped)
          ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("TrackedHand/" + pair).c_str(), trackedHand, models)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("TwoTrackedHands/" + pair).c_str(), twoTrackedHands, models)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("PalmAndLandmarks/" + pair).c_str(), palmAndLandmarks, models)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("OneHandOfTwo/" + pair).c_str(), oneHandOfTwo, models)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("NoHand/" + pair).c_str(), noHand, models)->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
