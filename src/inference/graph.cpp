/*
 * Decides whether a model graph is one the engine accepts, and answers with nothing on success or
 * with text describing the first problem found. Tensors are checked before operators, because the
 * operator rules divide by dimensions and index into shapes that must already be positive and
 * bounded. Operators are then walked in list order while a table records which tensors hold data,
 * and each operator's output shape is recomputed and compared with the declared one. The window,
 * shape and activation helpers are plain functions without shared state.
 */
#include "inference/graph.h"

#include <algorithm>
#include <limits>
#include <set>

namespace gestly::inference {

namespace {

// Strides, dilations and windows larger than this are nonsense for an image model and would only
// give arithmetic room to overflow.
constexpr int kMaxWindowParameter = 1 << 12;

// State of one checkGraph pass. It refers to the graph without owning it, so the graph must
// outlive it.
struct Checker {
  const Graph& graph;
  std::vector<bool> available;  // produced by an earlier operator, the input, or a constant

  // Always returns a filled optional, so a rule can return it directly. The text reads like
  // "operator 3 (ADD): expects two inputs".
  std::optional<std::string> fail(std::size_t opIndex, const Operator& op, const std::string& why) const {
    return "operator " + std::to_string(opIndex) + " (" + opName(op.kind) + "): " + why;
  }

  // Does no range check: the index must have passed checkGraph's test, and the -1 of an omitted
  // input has to be filtered out beforehand.
  const TensorInfo& tensor(int index) const { return graph.tensors[static_cast<std::size_t>(index)]; }
};

bool isFloat(const TensorInfo& t) {
  return t.type == ElementType::float32;
}

}  // namespace

// Returns -1 for a zero or negative dimension and for a product above the limit. The limit is
// tested after each factor, so the running product cannot keep growing through a long shape. An
// empty shape counts as one element, a scalar.
std::int64_t elementCount(const std::vector<int>& shape) {
  std::int64_t count = 1;
  for (int dim : shape) {
    if (dim <= 0) return -1;
    count *= dim;
    if (count > kMaxTensorElements) return -1;
  }
  return count;
}

const char* opName(OpKind kind) {
  switch (kind) {
    case OpKind::add:
      return "ADD";
    case OpKind::concatenation:
      return "CONCATENATION";
    case OpKind::conv2d:
      return "CONV_2D";
    case OpKind::depthwiseConv2d:
      return "DEPTHWISE_CONV_2D";
    case OpKind::fullyConnected:
      return "FULLY_CONNECTED";
    case OpKind::logistic:
      return "LOGISTIC";
    case OpKind::maxPool2d:
      return "MAX_POOL_2D";
    case OpKind::mean:
      return "MEAN";
    case OpKind::pad:
      return "PAD";
    case OpKind::prelu:
      return "PRELU";
    case OpKind::reshape:
      return "RESHAPE";
    case OpKind::resizeBilinear:
      return "RESIZE_BILINEAR";
  }
  // Reached only when kind holds a value outside the cases above.
  return "?";
}

std::string shapeText(const std::vector<int>& shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i) text += ",";
    text += std::to_string(shape[i]);
  }
  return text + "]";
}

// Number of window positions along one axis, or 0 when a parameter is not positive or the window
// does not fit. For input 192, filter 3 and stride 2, same padding gives (192 + 1) / 2 = 96 and
// valid padding gives (192 - 3 + 2) / 2 = 95.
int windowOutputSize(int input, int filter, int stride, int dilation, Padding padding) {
  if (input <= 0 || filter <= 0 || stride <= 0 || dilation <= 0) return 0;
  // A dilated filter spans the gaps between its taps: 3 taps at dilation 2 cover 5 inputs. The
  // 64-bit type keeps the product from overflowing int.
  const std::int64_t effective = std::int64_t{filter - 1} * dilation + 1;
  if (padding == Padding::same) return static_cast<int>((std::int64_t{input} + stride - 1) / stride);
  if (effective > input) return 0;
  return static_cast<int>((input - effective + stride) / stride);
}

// Padding needed ahead of the first input element. For input 192, output 96, filter 3 and stride
// 2, the total is 95 * 2 + 3 - 192 = 1, which halves to 0 before; the odd element belongs after.
// The total is held at 0 when the stride skips past the filter.
int windowPaddingBefore(int input, int output, int filter, int stride, int dilation, Padding padding) {
  if (padding == Padding::valid) return 0;
  const std::int64_t effective = std::int64_t{filter - 1} * dilation + 1;
  const std::int64_t total = std::max<std::int64_t>(0, std::int64_t{output - 1} * stride + effective - input);
  return static_cast<int>(total / 2);
}

// Lower end of the range an activation clamps to, paired with activationMax. Without an activation
// the two are infinite, so clamping with them changes no finite value.
float activationMin(Activation activation) {
  switch (activation) {
    case Activation::none:
      return -std::numeric_limits<float>::infinity();
    case Activation::relu:
      return 0.0f;
    case Activation::reluN1To1:
      return -1.0f;
    case Activation::relu6:
      return 0.0f;
  }
  return -std::numeric_limits<float>::infinity();
}

float activationMax(Activation activation) {
  switch (activation) {
    case Activation::none:
      return std::numeric_limits<float>::infinity();
    case Activation::relu:
      return std::numeric_limits<float>::infinity();
    case Activation::reluN1To1:
      return 1.0f;
    case Activation::relu6:
      return 6.0f;
  }
  return std::numeric_limits<float>::infinity();
}

namespace {

// Establishes what the operator rules rely on: at most 4 dimensions, each positive, with a bounded
// product, and constants whose data matches their shape.
std::optional<std::string> checkTensors(const Graph& graph) {
  std::int64_t activations = 0;
  for (std::size_t i = 0; i < graph.tensors.size(); ++i) {
    const TensorInfo& t = graph.tensors[i];
    const std::string which = "tensor " + std::to_string(i) + " '" + t.name + "'";
    if (t.shape.size() > 4)
      return which + " has rank " + std::to_string(t.shape.size()) + ", at most 4 is supported";
    const std::int64_t count = elementCount(t.shape);
    if (count < 0) return which + " has an invalid or oversized shape " + shapeText(t.shape);
    if (t.constant) {
      const auto expected = static_cast<std::size_t>(count);
      // Float constants must carry kSlackFloats extra values behind the shape's own, so a buffer
      // of exactly the shape's size is rejected. Integer constants have no such tail.
      if (t.type == ElementType::float32 && t.floats.size() != expected + kSlackFloats)
        return which + " holds " + std::to_string(t.floats.size()) + " values for shape " +
               shapeText(t.shape);
      if (t.type == ElementType::int32 && t.ints.size() != expected)
        return which + " holds " + std::to_string(t.ints.size()) + " values for shape " + shapeText(t.shape);
    } else if (t.type == ElementType::float32) {
      // Sums the sizes of all non-constant float tensors, the graph input included, with no
      // allowance for buffers being reused. Testing after each addition stops the sum soon after
      // it passes the limit.
      activations += count;
      if (activations > kMaxActivationElements) return "the activations need more memory than allowed";
    }
  }
  return std::nullopt;
}

// Compares the number of values, not the rank, so paddings stored as [4,2] and as a flat [8] both
// pass for a count of 8.
bool isShapeConstant(const TensorInfo& t, std::size_t count) {
  return t.constant && t.type == ElementType::int32 && t.ints.size() == count;
}

// Checks one operator against the rules of its kind. The caller must already have confirmed a
// single output and valid indices, with -1 as the one negative input allowed; tensor shapes must
// have passed checkTensors.
std::optional<std::string> checkOperator(Checker& c, std::size_t index, const Operator& op) {
  auto fail = [&](const std::string& why) { return c.fail(index, op, why); };
  // Needs k to be within the input list and the index there not to be -1, which is why each case
  // tests the input count and the sign before calling it.
  const auto in = [&](std::size_t k) -> const TensorInfo& { return c.tensor(op.inputs[k]); };
  const TensorInfo& out = c.tensor(op.outputs[0]);
  const auto expectInputs = [&](std::size_t low, std::size_t high) {
    return op.inputs.size() >= low && op.inputs.size() <= high;
  };
  // An optional input can be left out in two ways, by a shorter list or by an index of -1.
  const auto present = [&](std::size_t k) { return k < op.inputs.size() && op.inputs[k] >= 0; };
  if (!isFloat(out)) return fail("its output is not float32");

  // Runs before windowOutputSize so its arithmetic stays small: at the limit of 4096 for both
  // filter and dilation, the effective size is 4095 * 4096 + 1 = 16773121.
  const auto checkWindow = [&](int filterH, int filterW) -> std::optional<std::string> {
    for (int v : {op.strideH, op.strideW, op.dilationH, op.dilationW, filterH, filterW})
      if (v < 1 || v > kMaxWindowParameter) return fail("stride, dilation or window out of range");
    return std::nullopt;
  };
  const auto expectOut = [&](const std::vector<int>& shape) -> std::optional<std::string> {
    if (out.shape != shape)
      return fail("output shape " + shapeText(out.shape) + " does not match the expected " +
                  shapeText(shape));
    return std::nullopt;
  };
  // A missing bias is accepted. The element count is compared rather than the shape, so [16] and
  // [1,1,1,16] both serve 16 channels.
  const auto checkBias = [&](std::size_t k, int channels) -> std::optional<std::string> {
    if (!present(k)) return std::nullopt;
    const TensorInfo& bias = in(k);
    if (!bias.constant || !isFloat(bias) || elementCount(bias.shape) != channels)
      return fail("the bias must be a float32 constant of " + std::to_string(channels) + " values");
    return std::nullopt;
  };

  switch (op.kind) {
    case OpKind::conv2d:
    case OpKind::depthwiseConv2d: {
      if (!expectInputs(2, 3) || op.inputs[0] < 0 || op.inputs[1] < 0)
        return fail("expects input, filter and bias");
      const TensorInfo& x = in(0);
      const TensorInfo& filter = in(1);
      if (!isFloat(x) || x.shape.size() != 4) return fail("the input must be a float32 NHWC tensor");
      if (!filter.constant || !isFloat(filter) || filter.shape.size() != 4)
        return fail("the filter must be a 4-D float32 constant");
      if (auto e = checkWindow(filter.shape[1], filter.shape[2])) return e;
      int outChannels = 0;
      if (op.kind == OpKind::conv2d) {
        // A convolution filter is laid out [outputs, height, width, inputs], so its last dimension
        // must equal the input's channels and its first gives the output's.
        if (filter.shape[3] != x.shape[3]) return fail("the filter's input channels do not match the input");
        outChannels = filter.shape[0];
      } else {
        if (filter.shape[0] != 1) return fail("the depthwise filter must be [1,KH,KW,C]");
        outChannels = filter.shape[3];
        // The divisor cannot be zero, since checkTensors has rejected non-positive dimensions. A
        // 16-channel input with a 32-channel filter gives a multiplier of 2.
        if (outChannels % x.shape[3] != 0)
          return fail("the filter's channels are not a multiple of the input's");
        const int multiplier = outChannels / x.shape[3];
        // A stored multiplier of 0 counts as unspecified and the filter's shape decides; another
        // value has to agree with it.
        if (op.depthMultiplier != 0 && op.depthMultiplier != multiplier)
          return fail("the depth multiplier does not match the filter");
      }
      if (auto e = checkBias(2, outChannels)) return e;
      const int oh = windowOutputSize(x.shape[1], filter.shape[1], op.strideH, op.dilationH, op.padding);
      const int ow = windowOutputSize(x.shape[2], filter.shape[2], op.strideW, op.dilationW, op.padding);
      // Only valid padding can lead here, as same padding yields at least one position for a
      // positive input.
      if (oh <= 0 || ow <= 0) return fail("the filter is larger than the input");
      return expectOut({x.shape[0], oh, ow, outChannels});
    }
    case OpKind::maxPool2d: {
      if (!expectInputs(1, 1) || op.inputs[0] < 0) return fail("expects one input");
      const TensorInfo& x = in(0);
      if (!isFloat(x) || x.shape.size() != 4) return fail("the input must be a float32 NHWC tensor");
      if (auto e = checkWindow(op.filterH, op.filterW)) return e;
      // The size calculation below passes a dilation of 1, so a different value would be silently
      // ignored if it were let through.
      if (op.dilationH != 1 || op.dilationW != 1) return fail("dilated pooling is not supported");
      const int oh = windowOutputSize(x.shape[1], op.filterH, op.strideH, 1, op.padding);
      const int ow = windowOutputSize(x.shape[2], op.filterW, op.strideW, 1, op.padding);
      if (oh <= 0 || ow <= 0) return fail("the window is larger than the input");
      return expectOut({x.shape[0], oh, ow, x.shape[3]});
    }
    case OpKind::add: {
      if (!expectInputs(2, 2) || op.inputs[0] < 0 || op.inputs[1] < 0) return fail("expects two inputs");
      if (!isFloat(in(0)) || !isFloat(in(1))) return fail("its inputs must be float32");
      // Shapes must be identical, so [1,24,24,16] plus [1,1,1,16] is refused.
      if (in(0).shape != in(1).shape) return fail("broadcasting is not supported: the inputs' shapes differ");
      return expectOut(in(0).shape);
    }
    case OpKind::logistic: {
      if (!expectInputs(1, 1) || op.inputs[0] < 0 || !isFloat(in(0)))
        return fail("expects one float32 input");
      return expectOut(in(0).shape);
    }
    case OpKind::fullyConnected: {
      if (!expectInputs(2, 3) || op.inputs[0] < 0 || op.inputs[1] < 0)
        return fail("expects input, weights and bias");
      const TensorInfo& x = in(0);
      const TensorInfo& weights = in(1);
      if (!isFloat(x)) return fail("the input must be float32");
      if (!weights.constant || !isFloat(weights) || weights.shape.size() != 2)
        return fail("the weights must be a 2-D float32 constant [outputs, inputs]");
      const int outputs = weights.shape[0];
      const int inputs = weights.shape[1];
      if (auto e = checkBias(2, outputs)) return e;
      // The input may have other ranks and is treated as rows of the weights' input length:
      // [1,1,1,1280] with weights [63,1280] gives [1,63].
      const std::int64_t count = elementCount(x.shape);
      if (count % inputs != 0) return fail("the input's size is not a multiple of the weights' inputs");
      if (op.keepDims) return fail("keep_num_dims is not supported");
      return expectOut({static_cast<int>(count / inputs), outputs});
    }
    case OpKind::mean: {
      if (!expectInputs(2, 2) || op.inputs[0] < 0 || op.inputs[1] < 0) return fail("expects input and axes");
      const TensorInfo& x = in(0);
      if (!isFloat(x) || x.shape.size() != 4) return fail("the input must be a float32 NHWC tensor");
      const TensorInfo& axes = in(1);
      if (!isShapeConstant(axes, 2)) return fail("the axes must be a constant of two int32");
      std::set<int> set;
      // Negative axes count from the end of four dimensions, so -3 and -2 become 1 and 2. The set
      // ignores order, and a repeated axis such as [1,1] collapses to one entry and fails below.
      for (int a : axes.ints) set.insert(a < 0 ? a + 4 : a);
      if (set != std::set<int>{1, 2}) return fail("only the mean over height and width is supported");
      // keepDims decides the declared rank: [1,7,7,64] gives [1,1,1,64] with it and [1,64]
      // without.
      if (op.keepDims) return expectOut({x.shape[0], 1, 1, x.shape[3]});
      return expectOut({x.shape[0], x.shape[3]});
    }
    case OpKind::pad: {
      if (!expectInputs(2, 2) || op.inputs[0] < 0 || op.inputs[1] < 0)
        return fail("expects input and paddings");
      const TensorInfo& x = in(0);
      if (!isFloat(x) || x.shape.empty()) return fail("the input must be a float32 tensor");
      const TensorInfo& pads = in(1);
      if (!isShapeConstant(pads, 2 * x.shape.size()))
        return fail("the paddings must be a constant [rank,2] int32");
      std::vector<int> shape = x.shape;
      // Paddings come as a before and after pair for each dimension: 0,0,1,1,1,1,0,0 turns
      // [1,96,96,16] into [1,98,98,16].
      for (std::size_t d = 0; d < shape.size(); ++d) {
        const std::int32_t before = pads.ints[2 * d];
        const std::int32_t after = pads.ints[2 * d + 1];
        if (before < 0 || after < 0 || before > kMaxWindowParameter || after > kMaxWindowParameter)
          return fail("paddings must be between 0 and " + std::to_string(kMaxWindowParameter));
        shape[d] += before + after;
      }
      return expectOut(shape);
    }
    case OpKind::prelu: {
      if (!expectInputs(2, 2) || op.inputs[0] < 0 || op.inputs[1] < 0) return fail("expects input and slope");
      const TensorInfo& x = in(0);
      const TensorInfo& slope = in(1);
      if (!isFloat(x) || x.shape.empty()) return fail("the input must be float32");
      if (!slope.constant || !isFloat(slope)) return fail("the slope must be a float32 constant");
      // One slope per channel only: the XNNPACK node trusts the slope's length without checking it.
      const int channels = x.shape.back();
      // Together the last dimension and the element count force the leading dimensions to 1: for
      // 16 channels [1,1,16] passes, while a slope per pixel does not.
      if (slope.shape.empty() || slope.shape.back() != channels || elementCount(slope.shape) != channels)
        return fail("the slope must hold one value per channel, not " + shapeText(slope.shape));
      return expectOut(x.shape);
    }
    case OpKind::reshape: {
      if (!expectInputs(1, 2) || op.inputs[0] < 0) return fail("expects an input");
      const TensorInfo& x = in(0);
      if (!isFloat(x)) return fail("the input must be float32");
      // The target shape input is optional and its values are not compared; the output tensor's
      // declared shape is what counts.
      if (present(1)) {
        const TensorInfo& shape = in(1);
        if (!shape.constant || shape.type != ElementType::int32)
          return fail("a dynamic target shape is not supported");
      }
      // Only the total must agree: [1,24,24,36] and [1,1152,18] both hold 20736 values.
      if (elementCount(out.shape) != elementCount(x.shape))
        return fail("the output's size differs from the input's");
      return std::nullopt;
    }
    case OpKind::resizeBilinear: {
      if (!expectInputs(2, 2) || op.inputs[0] < 0 || op.inputs[1] < 0) return fail("expects input and size");
      const TensorInfo& x = in(0);
      if (!isFloat(x) || x.shape.size() != 4) return fail("the input must be a float32 NHWC tensor");
      const TensorInfo& size = in(1);
      if (!isShapeConstant(size, 2)) return fail("the size must be a constant of two int32");
      if (op.alignCorners && op.halfPixelCenters)
        return fail("align_corners and half_pixel_centers exclude each other");
      // The requested size needs no sign test of its own, because a zero or negative value cannot
      // equal the output's dimensions, which are already known to be positive.
      return expectOut({x.shape[0], size.ints[0], size.ints[1], x.shape[3]});
    }
    case OpKind::concatenation: {
      if (op.inputs.empty()) return fail("expects inputs");
      for (int i : op.inputs)
        if (i < 0 || !isFloat(c.tensor(i))) return fail("its inputs must be float32");
      const std::vector<int>& first = in(0).shape;
      const int rank = static_cast<int>(first.size());
      // A negative axis counts from the end: -1 on rank 3 means 2. Scalars have no axis and fail
      // the range test, so the indexing below stays in bounds.
      const int axis = op.axis < 0 ? op.axis + rank : op.axis;
      if (axis < 0 || axis >= rank) return fail("axis " + std::to_string(op.axis) + " is out of range");
      std::vector<int> shape = first;
      // Starts the joined dimension at zero because the loop adds the first input again:
      // [1,1152,18] and [1,864,18] on axis 1 give [1,2016,18].
      shape[static_cast<std::size_t>(axis)] = 0;
      for (int i : op.inputs) {
        const std::vector<int>& s = c.tensor(i).shape;
        // Must come before the per-dimension comparison, which indexes each shape up to the first
        // input's rank.
        if (s.size() != first.size()) return fail("its inputs differ in rank");
        for (int d = 0; d < rank; ++d)
          if (d != axis && s[static_cast<std::size_t>(d)] != first[static_cast<std::size_t>(d)])
            return fail("its inputs differ outside the axis");
        shape[static_cast<std::size_t>(axis)] += s[static_cast<std::size_t>(axis)];
      }
      return expectOut(shape);
    }
  }
  return fail("unknown operator");
}

}  // namespace

// Returns nullopt for an accepted graph, otherwise the first problem. Index validity is tested
// before each lookup, since the stored indices are signed and come from the graph itself.
std::optional<std::string> checkGraph(const Graph& graph) {
  if (auto e = checkTensors(graph)) return e;
  const auto count = static_cast<int>(graph.tensors.size());
  const auto valid = [&](int index) { return index >= 0 && index < count; };

  if (!valid(graph.input)) return std::string("the model has no valid input tensor");
  const TensorInfo& input = graph.tensors[static_cast<std::size_t>(graph.input)];
  if (input.constant || input.type != ElementType::float32 || input.shape.size() != 4)
    return "the input '" + input.name + "' must be a float32 NHWC tensor, not " + shapeText(input.shape);
  if (graph.outputs.empty()) return std::string("the model has no outputs");

  // Constants hold data from the start and the graph input is marked next; other tensors become
  // available only once an operator writes them.
  Checker c{graph, std::vector<bool>(graph.tensors.size(), false)};
  for (int i = 0; i < count; ++i)
    c.available[static_cast<std::size_t>(i)] = graph.tensors[static_cast<std::size_t>(i)].constant;
  c.available[static_cast<std::size_t>(graph.input)] = true;

  for (std::size_t i = 0; i < graph.operators.size(); ++i) {
    const Operator& op = graph.operators[i];
    if (op.outputs.size() != 1) return c.fail(i, op, "expects exactly one output");
    for (int t : op.inputs) {
      // -1 marks an omitted input. Whether this operator may omit it is decided by its own rule in
      // checkOperator.
      if (t == -1) continue;
      if (!valid(t)) return c.fail(i, op, "input index " + std::to_string(t) + " is out of range");
      if (graph.tensors[static_cast<std::size_t>(t)].type == ElementType::other)
        return c.fail(i, op,
                      "reads tensor '" + graph.tensors[static_cast<std::size_t>(t)].name +
                          "' whose type is not supported (float16 is read only through DEQUANTIZE)");
      // Makes list order a valid execution order: an operator reading a result produced later, or
      // its own output, is refused.
      if (!c.available[static_cast<std::size_t>(t)])
        return c.fail(i, op, "reads tensor " + std::to_string(t) + " before anything writes it");
    }
    const int o = op.outputs[0];
    if (!valid(o)) return c.fail(i, op, "output index " + std::to_string(o) + " is out of range");
    // Gives each tensor a single source, which also keeps operators from overwriting the graph
    // input.
    if (c.available[static_cast<std::size_t>(o)])
      return c.fail(i, op, "writes a tensor that is already written or constant");
    if (auto e = checkOperator(c, i, op)) return e;
    // Marked only after the operator has passed, so later operators can build on its checked
    // output shape.
    c.available[static_cast<std::size_t>(o)] = true;
  }

  std::set<int> seen;
  for (int o : graph.outputs) {
    if (!valid(o)) return "output index " + std::to_string(o) + " is out of range";
    const TensorInfo& t = graph.tensors[static_cast<std::size_t>(o)];
    // The graph input is tested separately because it is marked available too, yet no operator
    // computes it.
    if (o == graph.input || t.constant || !c.available[static_cast<std::size_t>(o)])
      return "output '" + t.name + "' is not computed by any operator";
    if (t.type != ElementType::float32) return "output '" + t.name + "' is not float32";
    // insert reports false in second when the index is already in the set, so a repeated output is
    // caught here.
    if (!seen.insert(o).second) return "output '" + t.name + "' is listed twice";
  }
  return std::nullopt;
}

}  // namespace gestly::inference
