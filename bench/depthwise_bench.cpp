// Every depthwise layer shape of the four hand models, one layer at a time: XNNPACK's depthwise operator
// (a one-node subgraph through the engine's own XNNPACK program, as Gestly runs it) against our kernels on
// each instruction set this processor runs, with GFLOP/s. Part of inference_bench; run by hand:
//   build/<dir>/bench/inference_bench --benchmark_filter='^depthwise/'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "inference/depthwise_conv.h"
#include "inference/graph.h"
#include "inference/model.h"
#include "inference/tflite_reader.h"

namespace {

namespace inference = gestly::inference;
namespace depthwise = gestly::inference::depthwise;

// One layer shape with deterministic data; the same values for every contender.
struct Layer {
  // A copy of the model's operator, so its tensor indices still refer to the graph it was read
  // from; runXnnpack replaces them before use.
  inference::Operator op;
  std::vector<int> inShape;
  std::vector<int> filterShape;
  std::vector<int> outShape;
  depthwise::Geometry geometry;
  // Exact lengths with no slack. Each runner makes its own copy in the form its contender needs.
  std::vector<float> input, weights, bias;
};

// Values repeat every 101 elements and stay within -0.5 to about 0.49: i = 3 gives 111 % 101 = 10,
// so 10 / 101 - 0.5 is about -0.401. The slack elements stay zero and do not shift the others, so
// calls that differ only in slack agree on the first n values.
std::vector<float> pattern(std::size_t n, std::size_t slack = 0) {
  std::vector<float> v(n + slack, 0.0f);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>((i * 37) % 101) / 101.0f - 0.5f;
  return v;
}

// A copy that starts on a cache line, as the program places feature maps and our layers' weights.
class Aligned {
 public:
  // The extra 16 floats are 64 bytes, and aligning skips at most 60 of them because a float array
  // already starts on a multiple of 4. The values therefore fit behind the aligned start.
  explicit Aligned(const std::vector<float>& values) : storage_(values.size() + kLine) {
    void* p = storage_.data();
    std::size_t space = storage_.size() * sizeof(float);
    data_ = static_cast<float*>(std::align(kLine * sizeof(float), values.size() * sizeof(float), p, space));
    std::copy(values.begin(), values.end(), data_);
  }
  // Hands out a mutable pointer even from a const object, which lets runOurs declare its output
  // buffer const and still have the kernel write to it.
  float* data() const { return data_; }

 private:
  static constexpr std::size_t kLine = 16;
  std::vector<float> storage_;
  float* data_ = nullptr;
};

void runOurs(benchmark::State& state, const Layer* layer, depthwise::Isa isa) {
  const depthwise::Kernel kernel = depthwise::kernelFor(isa);
  const Aligned input(layer->input), weights(layer->weights), bias(layer->bias);
  const Aligned out(std::vector<float>(static_cast<std::size_t>(inference::elementCount(layer->outShape))));
  for (auto _ : state) {
    kernel(layer->geometry, input.data(), weights.data(), bias.data(), out.data());
    // These two calls make the output count as observed, so the compiler cannot drop the kernel's
    // writes or merge iterations.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // The library multiplies this per-iteration count by the iterations and divides by the time: 2e6
  // operations over 1000 iterations in 0.5 s show as 4G/s.
  state.counters["FLOP"] =
      benchmark::Counter(depthwise::flops(layer->geometry), benchmark::Counter::kIsIterationInvariantRate,
                         benchmark::Counter::OneK::kIs1000);
}

void runXnnpack(benchmark::State& state, const Layer* layer) {
  inference::Graph graph;
  // Appends a tensor and returns its index. Non-empty floats mark it constant, so feature maps are
  // passed with an empty list.
  const auto add = [&](std::vector<int> shape, std::vector<float> floats) {
    inference::TensorInfo t;
    t.name = "t" + std::to_string(graph.tensors.size());
    t.shape = std::move(shape);
    t.constant = !floats.empty();
    t.floats = std::move(floats);
    graph.tensors.push_back(std::move(t));
    return static_cast<int>(graph.tensors.size() - 1);
  };
  graph.input = add(layer->inShape, {});
  // Rebuilds the same values as layer->weights, since pattern depends only on the index, and adds
  // the slack that layer->weights lacks.
  const int filter = add(layer->filterShape, pattern(layer->weights.size(), inference::kSlackFloats));
  const int bias = add({layer->inShape[3]}, pattern(layer->bias.size(), inference::kSlackFloats));
  // Keeps the layer's stride and activation while the indices are redirected to this one-node
  // graph: input 0, filter 1, bias 2, output 3.
  inference::Operator op = layer->op;
  op.inputs = {graph.input, filter, bias};
  op.outputs = {add(layer->outShape, {})};
  graph.operators = {op};
  graph.outputs = op.outputs;
  std::string error;
  auto model = inference::Model::fromGraph(std::move(graph), &error, inference::Backend::xnnpack);
  if (!model) {
    state.SkipWithError(error.c_str());
    return;
  }
  // Filled once, outside the timed loop, after the model exists to own the input buffer.
  std::copy(layer->input.begin(), layer->input.end(), model->input().begin());
  for (auto _ : state) {
    model->run();
    benchmark::DoNotOptimize(model->output(0).data());
  }
  state.counters["FLOP"] =
      benchmark::Counter(depthwise::flops(layer->geometry), benchmark::Counter::kIsIterationInvariantRate,
                         benchmark::Counter::OneK::kIs1000);
}

// Gives names such as 96x96x32_k5s2_relu6; activations other than relu6 add no suffix.
std::string label(const Layer& l) {
  const depthwise::Geometry& g = l.geometry;
  std::string act = l.op.activation == inference::Activation::relu6 ? "_relu6" : "";
  return std::to_string(g.inHeight) + "x" + std::to_string(g.inWidth) + "x" + std::to_string(g.channels) +
         "_k" + std::to_string(g.kernel) + "s" + std::to_string(g.strideH) + act;
}

// Registers one group per distinct layer shape of the models, in the order the models first use them.
bool registerLayers() {
  // The benchmarks hold raw Layer pointers and run after this function returns, so the layers must
  // be static. Holding them by unique_ptr keeps their addresses fixed while the vector grows.
  static std::vector<std::unique_ptr<Layer>> layers;
  std::map<std::tuple<std::vector<int>, std::vector<int>, int, int>, bool> seen;
  for (const char* file : {"palm_detection_lite.tflite", "palm_detection_full.tflite",
                           "hand_landmark_lite.tflite", "hand_landmark_full.tflite"}) {
    std::ifstream stream(inference::defaultModelsDir() / file, std::ios::binary);
    // A file that cannot be opened yields no bytes; whatever readTflite rejects is skipped, and
    // the other models still register.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(stream)), {});
    std::string reason;
    const auto graph = inference::readTflite(bytes, &reason);
    if (!graph) continue;
    for (const inference::Operator& op : graph->operators) {
      if (op.kind != inference::OpKind::depthwiseConv2d) continue;
      const auto shape = [&](int t) { return graph->tensors[static_cast<std::size_t>(t)].shape; };
      auto layer = std::make_unique<Layer>();
      layer->op = op;
      layer->inShape = shape(op.inputs[0]);
      layer->filterShape = shape(op.inputs[1]);
      layer->outShape = shape(op.outputs[0]);
      if (seen.count({layer->inShape, layer->filterShape, op.strideH, static_cast<int>(op.activation)}))
        continue;
      // Marked before the geometry check, so a shape that geometryOf turns down is not tried
      // again.
      seen[{layer->inShape, layer->filterShape, op.strideH, static_cast<int>(op.activation)}] = true;
      const auto g = depthwise::geometryOf(op, layer->inShape, layer->filterShape, layer->outShape);
      // Without a geometry neither contender is registered, so each XNNPACK row belongs to a layer
      // our kernels can describe.
      if (!g) continue;
      layer->geometry = *g;
      layer->input = pattern(static_cast<std::size_t>(inference::elementCount(layer->inShape)));
      layer->weights = pattern(static_cast<std::size_t>(inference::elementCount(layer->filterShape)));
      layer->bias = pattern(static_cast<std::size_t>(g->channels));
      const std::string name = "depthwise/" + label(*layer) + "/";
      benchmark::RegisterBenchmark((name + "xnnpack").c_str(), runXnnpack, layer.get())
          ->Unit(benchmark::kMicrosecond);
      // kernelFor gives null for an instruction set that has no usable kernel here, and that row
      // is left out.
      for (depthwise::Isa isa : depthwise::kAllIsas)
        if (depthwise::kernelFor(isa))
          benchmark::RegisterBenchmark((name + depthwise::isaName(isa)).c_str(), runOurs, layer.get(), isa)
              ->Unit(benchmark::kMicrosecond);
      layers.push_back(std::move(layer));
    }
  }
  return true;
}

// The initializer registers the layers during static initialization, ahead of main. Nothing it
// calls may rely on a dynamically initialized global of another source file, as that order is
// unspecified.
const bool registered = registerLayers();

}  // namespace
