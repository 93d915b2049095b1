#include <map>

#include "inference/program.h"
#include "inference/reference_ops.h"

namespace gestly::inference {

namespace {

class ReferenceProgram final : public Program {
 public:
  explicit ReferenceProgram(const Graph& graph) : graph_(graph) {
    // Storage for the input and every tensor an operator writes; constants are read in place.
    values_[graph.input].resize(count(graph.input));
    for (const Operator& op : graph.operators) values_[op.outputs[0]].resize(count(op.outputs[0]));
  }

  std::span<float> input() override { return values_[graph_.input]; }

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
  std::size_t count(int tensor) const {
    return static_cast<std::size_t>(elementCount(graph_.tensors[static_cast<std::size_t>(tensor)].shape));
  }

  reference::Operand operand(int tensor) const {
    if (tensor < 0) return {};
    const TensorInfo& info = graph_.tensors[static_cast<std::size_t>(tensor)];
    reference::Operand operand;
    operand.shape = &info.shape;
    if (info.constant && info.type == ElementType::int32) {
      operand.ints = &info.ints;
    } else if (info.constant) {
      operand.data = std::span<const float>(info.floats).first(count(tensor));
    } else {
      operand.data = values_.at(tensor);
    }
    return operand;
  }

  const Graph& graph_;
  std::map<int, std::vector<float>> values_;
};

}  // namespace

std::unique_ptr<Program> buildReferenceProgram(const Graph& graph) {
  return std::make_unique<ReferenceProgram>(graph);
}

}  // namespace gestly::inference
