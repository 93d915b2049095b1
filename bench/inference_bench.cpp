// Per-model inference time of the four hand models on XNNPACK, one thread, as Gestly runs them; with the
// weights kept and the resident memory the loaded model adds. Run by hand:
//   build/<dir>/bench/inference_bench   (models from $GESTLY_MODELS_DIR or the default folder)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "inference/model.h"

namespace {

using gestly::inference::Backend;
using gestly::inference::Model;

double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void runModel(benchmark::State& state, const char* file, Backend backend) {
  std::string error;
  auto model = Model::load(gestly::inference::defaultModelsDir() / file, &error, backend);
  if (!model) {
    state.SkipWithError(error.c_str());
    return;
  }
  // A mid-grey picture: timing does not depend on the values.
  for (float& v : model->input()) v = 0.5f;
  model->run();
  for (auto _ : state) {
    model->run();
    benchmark::DoNotOptimize(model->output(0).data());
  }
  state.counters["weights_MB"] = static_cast<double>(model->weightBytes()) / (1024.0 * 1024.0);
}

// Reading, checking and preparing a model (what Gestly pays once when the camera starts).
void loadModel(benchmark::State& state, const char* file) {
  for (auto _ : state) {
    std::string error;
    auto model = Model::load(gestly::inference::defaultModelsDir() / file, &error);
    if (!model) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(model->input().data());
  }
}

// Resident memory the models add once loaded and run once, measured first in the process so no freed
// heap hides it: the full pair, then the lite pair on top of it. Not a timing.
void loadedMemory(benchmark::State& state) {
  static std::vector<std::unique_ptr<Model>> kept;
  const auto loadPair = [&](const char* palm, const char* landmark) {
    const double before = residentMegabytes();
    for (const char* file : {palm, landmark}) {
      std::string error;
      auto model = Model::load(gestly::inference::defaultModelsDir() / file, &error);
      if (!model) return -1.0;
      for (float& v : model->input()) v = 0.5f;
      model->run();
      kept.push_back(std::move(model));
    }
    return residentMegabytes() - before;
  };
  for (auto _ : state) {
    const double start = residentMegabytes();
    state.counters["full_pair_MB"] = loadPair("palm_detection_full.tflite", "hand_landmark_full.tflite");
    state.counters["lite_pair_MB"] = loadPair("palm_detection_lite.tflite", "hand_landmark_lite.tflite");
    state.counters["all_four_MB"] = residentMegabytes() - start;
  }
  kept.clear();
}

}  // namespace

BENCHMARK(loadedMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runModel, palm_detection_lite, "palm_detection_lite.tflite", Backend::xnnpack)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runModel, palm_detection_full, "palm_detection_full.tflite", Backend::xnnpack)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runModel, hand_landmark_lite, "hand_landmark_lite.tflite", Backend::xnnpack)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runModel, hand_landmark_full, "hand_landmark_full.tflite", Backend::xnnpack)
    ->Unit(benchmark::kMillisecond);
// The same with the 5x5 depthwise layers on our kernels, between XNNPACK runtimes.
BENCHMARK_CAPTURE(runModel, palm_detection_lite_own_depthwise, "palm_detection_lite.tflite",
                  Backend::xnnpackOwnDepthwise)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runModel, palm_detection_full_own_depthwise, "palm_detection_full.tflite",
                  Backend::xnnpackOwnDepthwise)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runModel, hand_landmark_lite_own_depthwise, "hand_landmark_lite.tflite",
                  Backend::xnnpackOwnDepthwise)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runModel, hand_landmark_full_own_depthwise, "hand_landmark_full.tflite",
                  Backend::xnnpackOwnDepthwise)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadModel, palm_detection_full, "palm_detection_full.tflite")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadModel, hand_landmark_full, "hand_landmark_full.tflite")->Unit(benchmark::kMillisecond);
