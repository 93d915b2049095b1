// The model as Gestly's inference engine sees it once the .tflite file is read: tensors, constant data and a
// list of operators in execution order. The reader builds it, `checkGraph` validates it once, and then the
// XNNPACK program and the reference kernels run it without checking anything again.
//
// A Graph is a plain value: whoever loads a model owns it; it is not shared between threads while it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gestly::inference {

// Float constants keep this many zero floats after their last element: XNNPACK may read up to 16 bytes
// past the end of a weight buffer.
inline constexpr std::size_t kSlackFloats = 4;

// `other` marks a type the engine does not compute with (float16 before widening, 8-bit integers).
enum class ElementType { float32, int32, other };

enum class OpKind {
  add,
  concatenation,
  conv2d,
  depthwiseConv2d,
  fullyConnected,
  logistic,
  maxPool2d,
  mean,
  pad,
  prelu,
  reshape,
  resizeBilinear,
};

enum class Padding { same, valid };

enum class Activation { none, relu, reluN1To1, relu6 };

struct TensorInfo {
  std::string name;
  std::vector<int> shape;
  ElementType type = ElementType::float32;
  bool constant = false;
  // Constant float data: elementCount(shape) values, then kSlackFloats zeros.
  std::vector<float> floats;
  // Constant int32 data (shapes, paddings, axes): exactly elementCount(shape) values.
  std::vector<std::int32_t> ints;
};

// One operator with its options; fields an operator does not use keep their defaults.
struct Operator {
  OpKind kind = OpKind::add;
  std::vector<int> inputs;  // tensor indices; -1 marks an absent optional input (a bias)
  std::vector<int> outputs;
  Padding padding = Padding::valid;
  int strideH = 1;
  int strideW = 1;
  int dilationH = 1;
  int dilationW = 1;
  int filterH = 1;  // pooling window
  int filterW = 1;
  int depthMultiplier = 0;  // 0: derive it from the filter
  Activation activation = Activation::none;
  int axis = 0;
  bool keepDims = false;
  bool alignCorners = false;
  bool halfPixelCenters = false;
};

struct Graph {
  std::vector<TensorInfo> tensors;
  std::vector<Operator> operators;
  int input = -1;
  std::vector<int> outputs;
};

// Largest tensor and largest sum of activations a model may declare, so a hostile file cannot make us
// allocate without bound. The hand models need at most 0.8 M elements in one tensor and 14 M in all.
inline constexpr std::int64_t kMaxTensorElements = std::int64_t{1} << 24;
inline constexpr std::int64_t kMaxActivationElements = std::int64_t{1} << 26;

// Product of the dimensions; -1 when a dimension is not positive or the product passes kMaxTensorElements.
std::int64_t elementCount(const std::vector<int>& shape);

const char* opName(OpKind kind);

// Checks every index, shape, type and option so the graph can run safely; returns the reason it cannot,
// or nothing when it is sound. Runs once at load.
std::optional<std::string> checkGraph(const Graph& graph);

// Output size of a windowed operator along one axis, TensorFlow's rules; 0 when the window does not fit.
int windowOutputSize(int input, int filter, int stride, int dilation, Padding padding);
// Padding before the first element on one axis (TensorFlow's SAME puts the odd pixel after).
int windowPaddingBefore(int input, int output, int filter, int stride, int dilation, Padding padding);

// The bounds an activation clamps to.
float activationMin(Activation activation);
float activationMax(Activation activation);

std::string shapeText(const std::vector<int>& shape);

}  // namespace gestly::inference
