// The two ways a validated Graph is executed: the XNNPACK program (what Gestly runs) and the reference
// program (plain loops, used by tests as the ground truth). Both own their input and output buffers so
// callers write the input in place and read the outputs in place, without copies.
//
// A program belongs to the Model that built it and runs on one thread at a time; the Graph it was built
// from must outlive it (XNNPACK keeps pointers to the weights).
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "inference/graph.h"

namespace gestly::inference {

class Program {
 public:
  virtual ~Program() = default;
  // The input tensor's storage, elementCount(input shape) floats.
  virtual std::span<float> input() = 0;
  // Output i (in the graph's output order), valid after a successful run().
  virtual std::span<const float> output(std::size_t i) const = 0;
  virtual bool run() = 0;
};

// Builds the XNNPACK program: one subgraph run single-threaded (no thread pool, so no worker spins while
// Gestly idles). nullptr and *reason when XNNPACK refuses the graph.
std::unique_ptr<Program> buildXnnProgram(const Graph& graph, std::string* reason);

// Builds the reference program: every operator as simple loops over the tensors.
std::unique_ptr<Program> buildReferenceProgram(const Graph& graph);

}  // namespace gestly::inference
