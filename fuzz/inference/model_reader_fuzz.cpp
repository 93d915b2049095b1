// Feeds arbitrary bytes to the .tflite reader. Whatever it accepts is also built and run, on both
// backends, when small enough: what passes the checks at the door must be safe to execute.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "inference/graph.h"
#include "inference/model.h"
#include "inference/tflite_reader.h"

using namespace gestly::inference;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string reason;
  std::optional<Graph> graph = readTflite(std::span<const std::uint8_t>(data, size), &reason);
  if (!graph) return 0;
  std::int64_t work = 0;
  for (const TensorInfo& t : graph->tensors)
    if (!t.constant) work += elementCount(t.shape);
  if (work > (1 << 16) || graph->operators.size() > 64) return 0;
  for (Backend backend : {Backend::reference, Backend::xnnpack}) {
    std::string error;
    std::unique_ptr<Model> model = Model::fromGraph(*graph, &error, backend);
    if (!model) continue;
    for (float& v : model->input()) v = 0.5f;
    model->run();
  }
  return 0;
}
