// The two ways a validated Graph is executed as a Model: the XNNPACK program (what Gestly runs) and the
// reference program (plain loops, used by tests as the ground truth). Internal to the inference engine.
//
// A program owns its Graph (XNNPACK keeps pointers to the weights, so a program never moves: it lives
// behind the unique_ptr it was made in) and its input and output buffers, so callers write the input in
// place and read the outputs in place, without copies. Used by one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "inference/graph.h"
#include "inference/model.h"

namespace gestly::inference {

// What both programs answer from the graph itself.
class GraphModel : public Model {
 public:
  explicit GraphModel(Graph graph) : graph_(std::move(graph)) {}
  const std::vector<int>& inputShape() const final { return tensor(graph_.input).shape; }
  std::size_t outputCount() const final { return graph_.outputs.size(); }
  const std::vector<int>& outputShape(std::size_t i) const final {
    return tensor(graph_.outputs.at(i)).shape;
  }
  std::string outputName(std::size_t i) const final { return tensor(graph_.outputs.at(i)).name; }
  std::size_t weightBytes() const final;

 protected:
  const TensorInfo& tensor(int t) const { return graph_.tensors[static_cast<std::size_t>(t)]; }
  std::size_t count(int t) const { return static_cast<std::size_t>(elementCount(tensor(t).shape)); }

  const Graph graph_;
};

// Builds the XNNPACK program, run single-threaded (no thread pool, so no worker spins while Gestly idles):
// one XNNPACK subgraph, or with `ownDepthwise` several, cut around the depthwise layers our own kernels
// run faster. nullptr and *reason when XNNPACK refuses the graph.
std::unique_ptr<Model> buildXnnProgram(Graph graph, std::string* reason, bool ownDepthwise);

// Builds the reference program: every operator as simple loops over the tensors.
std::unique_ptr<Model> buildReferenceProgram(Graph graph);

}  // namespace gestly::inference
