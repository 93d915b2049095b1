// One neural network as the hand tracker runs it: a float input tensor in, float output tensors out.
//
// The real implementation wraps a loaded model of the inference engine; tests hand the tracker scripted
// networks. A network is owned by one tracker and run from that tracker's thread only. Buffers belong to
// the network, so the tracker writes its input in place and reads outputs without copying.
#pragma once

#include <span>
#include <vector>

namespace gestly::handpose {

class Network {
 public:
  virtual ~Network() = default;
  // Shapes as the model declares them (NHWC for the image input).
  [[nodiscard]] virtual std::vector<int> inputShape() const = 0;
  [[nodiscard]] virtual std::vector<std::vector<int>> outputShapes() const = 0;
  // The input buffer (as many floats as inputShape() holds); it stays at the same place.
  virtual std::span<float> input() = 0;
  // Runs once on the input; false when the run failed.
  virtual bool run() = 0;
  // Output `i`, in model order, valid after a successful run.
  [[nodiscard]] virtual std::span<const float> output(std::size_t i) const = 0;
};

}  // namespace gestly::handpose
