// One neural network ready to run: the one interface through which Gestly's pose pipeline runs the palm
// detector and the landmark model. Models read from a .tflite file are loaded, validated and run by the
// inference engine on XNNPACK, single-threaded, with no worker threads (the reference backend, plain loops,
// exists for tests); the hand tracker's tests give it scripted models of their own.
//
// A Model is created on any thread and then used by one thread at a time (the camera queue). Input and
// outputs are NHWC float32 buffers the model owns and keeps at the same place: write the input in place
// with input(), call run(), read output(i); an XNNPACK run allocates nothing. The copying form run(const
// float*, outputs) does the same for callers that keep their own buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gestly::inference {

struct Graph;

// xnnpack: XNNPACK for every operator; xnnpackOwnDepthwise: XNNPACK cut around the 5x5 and stride-2
// depthwise layers, which our own kernels run, all sharing one memory plan (what Gestly runs: faster on
// every hand model, most on the palm detectors; see inference_bench); reference: plain loops, for tests.
enum class Backend { xnnpack, xnnpackOwnDepthwise, reference };

class Model {
 public:
  // Reads and checks `file` once. On failure returns nothing and sets *error to
  // "cannot load model <file>: <reason>".
  static std::unique_ptr<Model> load(const std::filesystem::path& file, std::string* error,
                                     Backend backend = Backend::xnnpack);
  // The same from bytes in memory; `name` stands for the file in the error.
  static std::unique_ptr<Model> loadBytes(std::span<const std::uint8_t> bytes, std::string_view name,
                                          std::string* error, Backend backend = Backend::xnnpack);
  // Runs a graph built by hand (tests of single operators); it is checked like a file's.
  static std::unique_ptr<Model> fromGraph(Graph graph, std::string* error,
                                          Backend backend = Backend::xnnpack);

  Model() = default;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  virtual ~Model() = default;

  [[nodiscard]] virtual const std::vector<int>& inputShape() const = 0;  // e.g. {1,192,192,3}
  [[nodiscard]] virtual std::size_t outputCount() const = 0;
  [[nodiscard]] virtual const std::vector<int>& outputShape(std::size_t i) const = 0;
  // The output's name in the model file; empty for a model not read from one.
  [[nodiscard]] virtual std::string outputName(std::size_t) const { return {}; }

  // The model's own input buffer (as many floats as inputShape() holds) and outputs, valid after run().
  virtual std::span<float> input() = 0;
  [[nodiscard]] virtual std::span<const float> output(std::size_t i) const = 0;
  // Runs once on the input; false when the run failed.
  virtual bool run() = 0;

  // Copies `input` in, runs, and copies every output into `outputs`, which must hold exactly
  // outputCount() spans of the outputs' sizes. False if they do not or the run fails.
  bool run(const float* input, const std::vector<std::span<float>>& outputs);

  // Bytes of weights kept for the run (widened to float32); 0 for a model not read from a file.
  [[nodiscard]] virtual std::size_t weightBytes() const { return 0; }
};

// Where the hand models live: paths::modelsFolder().
std::filesystem::path defaultModelsDir();

}  // namespace gestly::inference
