/*
 * Runs a graph by calling the reference kernels on its operators in list order, each reading what
 * earlier ones left in a map of buffers keyed by tensor index. The buffers are sized once at
 * construction, so the spans handed out for input and outputs stay valid between runs.
 */
#include <map>

#include "inference/program.h"
#include "inference/reference_ops.h"

namespace gestly::inference {

namespace {

class ReferenceProgram final : public GraphModel {
 public:
  explicit ReferenceProgram(Graph graph) : GraphModel(std::move(graph)) {
    // Storage for the input and every tensor an operator writes; constants are read in place.
    values_[graph_.input].resize(count(graph_.input));
    // Only the first output of an operator gets storage, and run() writes only that one.
    for (const Operator& op : graph_.operators) values_[op.outputs[0]].resize(count(op.outputs[0]));
  }

  std::span<float> input() override { return values_[graph_.input]; }

  // at() because the map is const here and operator[] would have to insert.
  std::span<const float> output(std::size_t i) const override { return values_.at(graph_.outputs.at(i)); }

  bool run() override {
    for (const Operator& op : graph_.operators) {
      std::vector<reference::Operand> operands;
      for (int t : op.inputs) operands.push_back(operand(t));
      const int o = op.outputs[0];
      reference::runOperator(op, operands, values_[o], graph_.tensors[static_cast<std::size_t>(o)].shape);
    }
    return true;
  }

 private:
  reference::Operand operand(int tensor) const {
    // The empty operand tells the kernel that this input is absent.
    if (tensor < 0) return {};
    const TensorInfo& info = graph_.tensors[static_cast<std::size_t>(tensor)];
    reference::Operand operand;
    operand.shape = &info.shape;
    if (info.constant && info.type == ElementType::int32) {
      operand.ints = &info.ints;
    } else if (info.constant) {
      // The slack zeros are cut off because kernels use data.size(): reshape copies all of it and
      // prelu takes its channel count from it.
      operand.data = std::span<const float>(info.floats).first(count(tensor));
    } else {
      operand.data = values_.at(tensor);
    }
    return operand;
  }

  std::map<int, std::vector<float>> values_;
};

}  // namespace

std::unique_ptr<Model> buildReferenceProgram(Graph graph) {
  return std::make_unique<ReferenceProgram>(std::move(graph));
}

}  // namespace gestly::inference
