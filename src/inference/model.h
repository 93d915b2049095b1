// One hand model (.tflite) loaded, validated and ready to run: the door through which Gestly's pose
// pipeline runs the palm detector and the landmark model.
//
// A Model is created on any thread and then used by one thread at a time (the camera queue). It runs on
// XNNPACK, single-threaded, with no worker threads; the reference backend (plain loops) exists for tests.
// Input and outputs are NHWC float32 buffers the model owns: write the input in place with input(), call
// run(), read output(i). The copying form run(const float*, outputs) does the same for callers that keep
// their own buffers.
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
class Program;

struct Tensor {
  std::vector<int> shape;
  std::vector<float> data;
};

enum class Backend { xnnpack, reference };

class Model {
 public:
  // Reads and checks `file` once. On failure returns nothing and sets *error to
  // "cannot load model <file>: <reason>".
  static std::optional<Model> load(const std::filesystem::path& file, std::string* error,
                                   Backend backend = Backend::xnnpack);
  // The same from bytes in memory; `name` stands for the file in the error.
  static std::optional<Model> loadBytes(std::span<const std::uint8_t> bytes, std::string_view name,
                                        std::string* error, Backend backend = Backend::xnnpack);
  // Runs a graph built by hand (tests of single operators); it is checked like a file's.
  static std::optional<Model> fromGraph(Graph graph, std::string* error, Backend backend = Backend::xnnpack);

  Model(Model&&) noexcept;
  Model& operator=(Model&&) noexcept;
  ~Model();

  const std::vector<int>& inputShape() const;  // e.g. {1,192,192,3}
  std::size_t outputCount() const;
  const std::vector<int>& outputShape(std::size_t i) const;
  const std::string& outputName(std::size_t i) const;

  // The model's own input buffer (elementCount(inputShape()) floats) and outputs, valid after run().
  std::span<float> input();
  std::span<const float> output(std::size_t i) const;
  bool run();

  // Copies `input` in, runs, and copies every output into `outputs`, which must hold exactly
  // outputCount() spans of the outputs' sizes. False if they do not or the run fails.
  bool run(const float* input, std::vector<std::span<float>> outputs);

  // Bytes of weights kept for the run (widened to float32).
  std::size_t weightBytes() const;

 private:
  struct State;
  explicit Model(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Where the hand models live: paths::modelsFolder().
std::filesystem::path defaultModelsDir();

}  // namespace gestly::inference
