// Per-model inference time of the four hand models, one thread: XNNPACK alone, and XNNPACK with our own
// depthwise kernels as Gestly runs them; with the weights kept and the resident memory the loaded model
// adds. Each model also gives its GFLOP/s beside the practical peak of this core, XNNPACK's own large GEMM
// measured in the same process, and the ratio of the two. Run by hand, pinned to one core on a shared
// machine:
//   taskset -c 3 build/<dir>/bench/inference_bench   (models from $GESTLY_MODELS_DIR or the default folder)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "inference/graph.h"
#include "inference/model.h"
#include "inference/tflite_reader.h"

namespace {

using gestly::inference::Backend;
using gestly::inference::Model;

double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

namespace inference = gestly::inference;

// Multiply-adds times two of every convolution and fully-connected layer, counting each filter tap the
// layer is defined with (padding included), as FLOP figures of networks are usually given.
double modelFlops(const char* file) {
  std::ifstream stream(inference::defaultModelsDir() / file, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(stream)), {});
  std::string reason;
  const auto graph = inference::readTflite(bytes, &reason);
  if (!graph) return 0.0;
  const auto shape = [&](int t) -> const std::vector<int>& {
    return graph->tensors[static_cast<std::size_t>(t)].shape;
  };
  double flops = 0.0;
  for (const inference::Operator& op : graph->operators) {
    switch (op.kind) {
      case inference::OpKind::conv2d:
      case inference::OpKind::depthwiseConv2d: {
        const std::vector<int>& fs = shape(op.inputs[1]);  // conv [O,KH,KW,I], depthwise [1,KH,KW,C]
        const double perOutput = 2.0 * fs[1] * fs[2] * (op.kind == inference::OpKind::conv2d ? fs[3] : 1);
        flops += perOutput * static_cast<double>(inference::elementCount(shape(op.outputs[0])));
        break;
      }
      case inference::OpKind::fullyConnected:
        flops +=
            2.0 * static_cast<double>(inference::elementCount(shape(op.inputs[0])) * shape(op.inputs[1])[0]);
        break;
      default:
        break;
    }
  }
  return flops;
}

// The practical FP32 peak of this core: a 1024x1024 by 1024x1024 FULLY_CONNECTED through XNNPACK (its
// GEMM microkernels, the fastest code it has), the median of several runs; measured once per process.
constexpr int kGemmSize = 1024;

std::unique_ptr<Model> makeGemm() {
  inference::Graph graph;
  const auto add = [&](std::vector<int> shape, bool constant) {
    inference::TensorInfo t;
    t.name = "t" + std::to_string(graph.tensors.size());
    t.shape = std::move(shape);
    t.constant = constant;
    if (constant) {
      t.floats.assign(static_cast<std::size_t>(kGemmSize) * kGemmSize + inference::kSlackFloats, 0.0f);
      for (std::size_t i = 0; i < t.floats.size() - inference::kSlackFloats; ++i)
        t.floats[i] = static_cast<float>(i % 7) * 0.125f - 0.375f;
    }
    graph.tensors.push_back(std::move(t));
    return static_cast<int>(graph.tensors.size() - 1);
  };
  graph.input = add({1, 1, kGemmSize, kGemmSize}, false);  // the graph input is NHWC
  inference::Operator op;
  op.kind = inference::OpKind::fullyConnected;
  op.inputs = {graph.input, add({kGemmSize, kGemmSize}, true), -1};
  op.outputs = {add({kGemmSize, kGemmSize}, false)};
  graph.operators = {op};
  graph.outputs = op.outputs;
  std::string error;
  auto model = Model::fromGraph(std::move(graph), &error, Backend::xnnpack);
  if (!model) std::fprintf(stderr, "%s\n", error.c_str());
  if (model)
    for (float& v : model->input()) v = 0.5f;
  return model;
}

constexpr double kGemmFlops = 2.0 * kGemmSize * kGemmSize * kGemmSize;

double gemmPeakGflops() {
  static const double peak = [] {
    auto gemm = makeGemm();
    if (!gemm) return 0.0;
    gemm->run();
    std::vector<double> seconds;
    for (int i = 0; i < 15; ++i) {
      const auto start = std::chrono::steady_clock::now();
      gemm->run();
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(seconds.begin(), seconds.begin() + 7, seconds.end());
    return kGemmFlops / seconds[7] / 1e9;
  }();
  return peak;
}

void gemmPeak(benchmark::State& state) {
  auto gemm = makeGemm();
  if (!gemm) {
    state.SkipWithError("XNNPACK refused the GEMM");
    return;
  }
  gemm->run();
  for (auto _ : state) {
    gemm->run();
    benchmark::DoNotOptimize(gemm->output(0).data());
  }
  state.counters["GFLOP/s"] =
      benchmark::Counter(kGemmFlops / 1e9, benchmark::Counter::kIsIterationInvariantRate);
}

void runModel(benchmark::State& state, const char* file, Backend backend) {
  const double peak = gemmPeakGflops();
  const double flops = modelFlops(file);
  std::string error;
  auto model = Model::load(gestly::inference::defaultModelsDir() / file, &error, backend);
  if (!model) {
    state.SkipWithError(error.c_str());
    return;
  }
  // A mid-grey picture: timing does not depend on the values.
  for (float& v : model->input()) v = 0.5f;
  model->run();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    model->run();
    benchmark::DoNotOptimize(model->output(0).data());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double gflops = flops * static_cast<double>(state.iterations()) / seconds / 1e9;
  state.counters["weights_MB"] = static_cast<double>(model->weightBytes()) / (1024.0 * 1024.0);
  state.counters["MFLOP"] = flops / 1e6;
  state.counters["GFLOP/s"] = gflops;
  state.counters["GEMM_GFLOP/s"] = peak;
  state.counters["of_GEMM_%"] = peak > 0 ? 100.0 * gflops / peak : 0.0;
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
BENCHMARK(gemmPeak)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runModel, palm_detection_lite, "palm_detection_lite.tflite", Backend::xnnpack)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runModel, palm_detection_full, "palm_detection_full.tflite", Backend::xnnpack)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runModel, hand_landmark_lite, "hand_landmark_lite.tflite", Backend::xnnpack)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runModel, hand_landmark_full, "hand_landmark_full.tflite", Backend::xnnpack)
    ->Unit(benchmark::kMillisecond);
// The same with the 5x5 and stride-2 depthwise layers on our kernels, between XNNPACK runtimes.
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
