/*
 * Turns a .tflite file into a runnable model in three nested steps: load reads the bytes,
 * loadBytes parses them into a graph, and fromGraph validates the graph and builds the program for
 * the chosen backend. A failure at any step comes back as null with a reason, which load and
 * loadBytes prefix with the model's name. The copying run is a wrapper that moves the caller's
 * buffers in and out around the in-place run.
 */
#include "inference/model.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "inference/graph.h"
#include "inference/program.h"
#include "inference/tflite_reader.h"
#include "paths/paths.h"

namespace gestly::inference {

namespace {

// Model files are a few megabytes; refuse anything absurd before reading it into memory.
constexpr std::uintmax_t kMaxModelBytes = std::uintmax_t{256} << 20;

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& file, std::string* reason) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) {
    *reason = ec.message();
    return std::nullopt;
  }
  if (size > kMaxModelBytes) {
    *reason = "the file is larger than " + std::to_string(kMaxModelBytes >> 20) + " MB";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *reason = std::generic_category().message(errno);  // strerror is not thread-safe
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  // The size was taken before the file was opened, so a file that shrank in between shows up here
  // as a short read.
  if (static_cast<std::uintmax_t>(in.gcount()) != size) {
    *reason = "the file could not be read whole";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::unique_ptr<Model> Model::fromGraph(Graph graph, std::string* error, Backend backend) {
  // Both backends run the graph without checking it again, so this has to come before either is
  // built.
  if (auto problem = checkGraph(graph)) {
    if (error) *error = *problem;
    return nullptr;
  }
  if (backend == Backend::reference) return buildReferenceProgram(std::move(graph));
  std::string reason;
  auto program = buildXnnProgram(std::move(graph), &reason, backend == Backend::xnnpackOwnDepthwise);
  if (!program && error) *error = reason;
  return program;
}

std::unique_ptr<Model> Model::loadBytes(std::span<const std::uint8_t> bytes, std::string_view name,
                                        std::string* error, Backend backend) {
  std::string reason;
  std::optional<Graph> graph = readTflite(bytes, &reason);
  std::unique_ptr<Model> model;
  // The inner call gets the local reason, not the caller's error, so the prefix below is added
  // once whether parsing, checking or building failed.
  if (graph) model = fromGraph(std::move(*graph), &reason, backend);
  if (!model && error) *error = "cannot load model " + std::string(name) + ": " + reason;
  return model;
}

std::unique_ptr<Model> Model::load(const std::filesystem::path& file, std::string* error, Backend backend) {
  std::string reason;
  auto bytes = readFile(file, &reason);
  if (!bytes) {
    if (error) *error = "cannot load model " + file.string() + ": " + reason;
    return nullptr;
  }
  return loadBytes(*bytes, file.string(), error, backend);
}

bool Model::run(const float* input, const std::vector<std::span<float>>& outputs) {
  // Counts and sizes are compared before anything is copied, so a mismatch leaves the model's
  // input and the caller's outputs untouched.
  if (outputs.size() != outputCount()) return false;
  for (std::size_t i = 0; i < outputs.size(); ++i)
    if (outputs[i].size() != output(i).size()) return false;
  const std::span<float> in = this->input();
  // The pointer carries no length: the caller must provide as many floats as the model's input
  // holds.
  std::copy_n(input, in.size(), in.begin());
  if (!run()) return false;
  for (std::size_t i = 0; i < outputs.size(); ++i)
    std::copy(output(i).begin(), output(i).end(), outputs[i].begin());
  return true;
}

std::size_t GraphModel::weightBytes() const {
  std::size_t bytes = 0;
  // The slack zeros after float constants count too: a constant of 10 floats adds 14 * 4 = 56
  // bytes.
  for (const TensorInfo& t : graph_.tensors)
    bytes += t.floats.size() * sizeof(float) + t.ints.size() * sizeof(std::int32_t);
  return bytes;
}

std::filesystem::path defaultModelsDir() {
  return paths::modelsFolder();
}

}  // namespace gestly::inference
