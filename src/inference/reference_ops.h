// Reference kernels: each operator of graph.h as plain loops over NHWC float tensors, accumulating in
// double. They define what the XNNPACK program must compute; tests compare the two operator by operator
// and model by model. Slow on purpose: clarity over speed.
//
// Pure functions of their arguments; callable from any thread. Shapes must have passed checkGraph.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "inference/graph.h"

namespace gestly::inference::reference {

// Inputs of one operator: data and shape per input (data empty for an absent optional input).
struct Operand {
  std::span<const float> data;
  const std::vector<int>* shape = nullptr;
  const std::vector<std::int32_t>* ints = nullptr;  // int32 constants (axes, paddings, sizes)
};

// Index of element [n, y, x, c] in an NHWC tensor of shape `s`.
inline std::size_t offset4(const std::vector<int>& s, int n, int y, int x, int c) {
  return ((static_cast<std::size_t>(n) * static_cast<std::size_t>(s[1]) + static_cast<std::size_t>(y)) *
              static_cast<std::size_t>(s[2]) +
          static_cast<std::size_t>(x)) *
             static_cast<std::size_t>(s[3]) +
         static_cast<std::size_t>(c);
}

// Computes `op` into `out`, whose shape is `outShape`.
void runOperator(const Operator& op, const std::vector<Operand>& inputs, std::span<float> out,
                 const std::vector<int>& outShape);

}  // namespace gestly::inference::reference
