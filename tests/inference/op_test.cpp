// Every operator, one at a time: the XNNPACK program agrees with the reference kernels on random data for
// the shapes and options the hand models use, and a few they could.
#include <gtest/gtest.h>

#include <functional>

#include "inference/graph.h"
#include "inference/model.h"
#include "inference_test_support.h"

namespace gestly::inference {
namespace {

// Builds a one-operator graph whose input is tensor 0.
struct OneOp {
  // Tensors are only ever appended by the methods below, so an index handed out once stays good
  // while the graph grows.
  Graph graph;
  // The seed is fixed, so each build() of a case draws the same constants. Otherwise the two
  // backends would be compared on different filters.
  testing::Random random{11};

  // Returns the new tensor's index, which is also the number in its name: the first one is 0,
  // "t0".
  int tensor(std::vector<int> shape) {
    TensorInfo t;
    t.name = "t" + std::to_string(graph.tensors.size());
    t.shape = std::move(shape);
    graph.tensors.push_back(std::move(t));
    return static_cast<int>(graph.tensors.size() - 1);
  }
  // Values come from the shared generator, so the order of constant() calls decides what each
  // tensor holds. The zeros added at the end lie beyond the shape's elements: XNNPACK kernels may
  // read a little past the end of a buffer.
  int constant(std::vector<int> shape, float lo = -1.0f, float hi = 1.0f) {
    const int t = tensor(std::move(shape));
    // Taken only after tensor() has appended, since growing the vector would invalidate an earlier
    // reference.
    TensorInfo& info = graph.tensors[static_cast<std::size_t>(t)];
    info.constant = true;
    info.floats = random.values(static_cast<std::size_t>(elementCount(info.shape)), lo, hi);
    info.floats.resize(info.floats.size() + kSlackFloats, 0.0f);
    return t;
  }
  // Makes a rank-1 int32 constant for axes, sizes and paddings. A caller that needs another rank
  // overwrites the shape afterwards.
  int ints(std::vector<std::int32_t> values) {
    const int t = tensor({static_cast<int>(values.size())});
    TensorInfo& info = graph.tensors[static_cast<std::size_t>(t)];
    info.constant = true;
    info.type = ElementType::int32;
    info.ints = std::move(values);
    return t;
  }
  // Appends the operator with one new output tensor and makes that the graph's only output, so the
  // last call wins. The returned reference points into graph.operators and may dangle after the
  // next op(); callers set options on it at once and keep a tensor index, not the reference,
  // across calls.
  Operator& op(OpKind kind, std::vector<int> inputs, std::vector<int> outShape) {
    Operator o;
    o.kind = kind;
    o.inputs = std::move(inputs);
    o.outputs = {tensor(std::move(outShape))};
    // Copied rather than moved, because the next line still reads o.outputs.
    graph.operators.push_back(o);
    graph.outputs = {o.outputs[0]};
    return graph.operators.back();
  }
  // The input must be the first tensor made: the cases name it by the literal index 0.
  static OneOp withInput(std::vector<int> shape) {
    OneOp b;
    b.graph.input = b.tensor(std::move(shape));
    return b;
  }
};

// build runs once for each backend, giving every model its own graph with equal contents. The two
// bounds apply to the random input only, not to the constants.
struct OpCase {
  const char* name;
  std::function<Graph()> build;
  float inputLow = -1.0f;
  float inputHigh = 1.0f;
};

// Sets the same stride in both directions and returns the operator it was given, so further
// options can be chained. Filter size and dilation are left to the caller.
Operator& windowed(Operator& o, Padding padding, int stride, Activation activation = Activation::none) {
  o.padding = padding;
  o.strideH = o.strideW = stride;
  o.activation = activation;
  return o;
}

std::vector<OpCase> opCases() {
  std::vector<OpCase> cases;
  const auto conv = [](std::vector<int> in, int out, int k, Padding padding, int stride, Activation act,
                       int dilation, bool bias) {
    // Captures by copy, because the graph is built long after opCases() has returned and its
    // locals are gone.
    return [=] {
      OneOp b = OneOp::withInput(in);
      // Filter layout is output channels, height, width, input channels. It is drawn before the
      // bias, so the filter is tensor 1 and the bias tensor 2.
      const int filter = b.constant({out, k, k, in[3]});
      std::vector<int> inputs{0, filter};
      if (bias) inputs.push_back(b.constant({out}));
      // Dilation widens the window: 3 taps at dilation 2 span 5 inputs, so VALID on 10 gives 6.
      const int oh = windowOutputSize(in[1], k, stride, dilation, padding);
      const int ow = windowOutputSize(in[2], k, stride, dilation, padding);
      Operator& o = windowed(b.op(OpKind::conv2d, inputs, {in[0], oh, ow, out}), padding, stride, act);
      o.dilationH = o.dilationW = dilation;
      return b.graph;
    };
  };
  cases.push_back(
      {"Conv3x3SameStride1Relu6", conv({1, 9, 9, 5}, 7, 3, Padding::same, 1, Activation::relu6, 1, true)});
  // 8 inputs give 4 outputs and need (4 - 1) * 2 + 3 - 8 = 1 row of padding, which cannot be split
  // evenly.
  cases.push_back(
      {"Conv3x3SameStride2EvenInput", conv({1, 8, 8, 4}, 6, 3, Padding::same, 2, Activation::none, 1, true)});
  // Here the padding is even: 6 outputs need 5 * 2 + 5 - 11 = 4, two on each side.
  cases.push_back({"Conv5x5SameStride2OddInput",
                   conv({1, 11, 11, 3}, 4, 5, Padding::same, 2, Activation::relu, 1, true)});
  cases.push_back({"Conv1x1Valid", conv({1, 6, 6, 8}, 16, 1, Padding::valid, 1, Activation::none, 1, true)});
  cases.push_back(
      {"Conv3x3ValidDilation2", conv({1, 10, 10, 3}, 5, 3, Padding::valid, 1, Activation::none, 2, true)});
  cases.push_back(
      {"ConvWithoutBias", conv({1, 5, 5, 2}, 3, 3, Padding::same, 1, Activation::none, 1, false)});

  const auto depthwise = [](std::vector<int> in, int multiplier, int k, Padding padding, int stride,
                            Activation act) {
    return [=] {
      OneOp b = OneOp::withInput(in);
      // Each input channel yields multiplier output channels, e.g. 3 * 2 = 6, and the filter's
      // last dimension counts them all.
      const int channels = in[3] * multiplier;
      const int filter = b.constant({1, k, k, channels});
      const int bias = b.constant({channels});
      const int oh = windowOutputSize(in[1], k, stride, 1, padding);
      const int ow = windowOutputSize(in[2], k, stride, 1, padding);
      windowed(b.op(OpKind::depthwiseConv2d, {0, filter, bias}, {in[0], oh, ow, channels}), padding, stride,
               act)
          .depthMultiplier = multiplier;
      return b.graph;
    };
  };
  cases.push_back(
      {"Depthwise3x3SameStride1", depthwise({1, 9, 9, 6}, 1, 3, Padding::same, 1, Activation::none)});
  // Uneven padding of more than one: 4 * 2 + 5 - 10 = 3, so 1 before and 2 after.
  cases.push_back(
      {"Depthwise5x5SameStride2", depthwise({1, 10, 10, 4}, 1, 5, Padding::same, 2, Activation::relu6)});
  cases.push_back(
      {"DepthwiseMultiplier2", depthwise({1, 7, 7, 3}, 2, 3, Padding::valid, 1, Activation::none)});

  // Sums fall in [-2, 2), so both sides of the ReLU are exercised.
  cases.push_back(
      {"AddRelu", [] {
         OneOp b = OneOp::withInput({1, 5, 5, 8});
         b.op(OpKind::add, {0, b.constant({1, 5, 5, 8})}, {1, 5, 5, 8}).activation = Activation::relu;
         return b.graph;
       }});
  // The wider input range reaches the flat tails, about 0.0003 to 0.9997; the default range would
  // only cover about 0.27 to 0.73.
  cases.push_back({"Logistic",
                   [] {
                     OneOp b = OneOp::withInput({1, 3, 3, 7});
                     b.op(OpKind::logistic, {0}, {1, 3, 3, 7});
                     return b.graph;
                   },
                   -8.0f, 8.0f});
  // Pooling has no filter tensor to take the window from, so its size goes into filterH and
  // filterW.
  const auto pool = [](std::vector<int> in, int k, int stride, Padding padding) {
    return [=] {
      OneOp b = OneOp::withInput(in);
      const int oh = windowOutputSize(in[1], k, stride, 1, padding);
      const int ow = windowOutputSize(in[2], k, stride, 1, padding);
      Operator& o = windowed(b.op(OpKind::maxPool2d, {0}, {in[0], oh, ow, in[3]}), padding, stride);
      o.filterH = o.filterW = k;
      return b.graph;
    };
  };
  cases.push_back({"MaxPool2x2Stride2Valid", pool({1, 8, 8, 5}, 2, 2, Padding::valid)});
  cases.push_back({"MaxPool3x3Stride2SameOddInput", pool({1, 7, 7, 3}, 3, 2, Padding::same)});
  cases.push_back({"MeanOverHeightAndWidth", [] {
                     OneOp b = OneOp::withInput({1, 7, 5, 9});
                     b.op(OpKind::mean, {0, b.ints({1, 2})}, {1, 9});
                     return b.graph;
                   }});
  // The axes are listed as 2, 1 to check that their order makes no difference.
  cases.push_back({"MeanKeepingDims", [] {
                     OneOp b = OneOp::withInput({1, 6, 6, 4});
                     b.op(OpKind::mean, {0, b.ints({2, 1})}, {1, 1, 1, 4}).keepDims = true;
                     return b.graph;
                   }});
  cases.push_back(
      {"FullyConnectedFrom4dRelu", [] {
         OneOp b = OneOp::withInput({1, 1, 1, 32});
         b.op(OpKind::fullyConnected, {0, b.constant({10, 32}), b.constant({10})}, {1, 10}).activation =
             Activation::relu;
         return b.graph;
       }});
  // 2 * 16 input values against weights 16 wide make two rows, so the batch must not be flattened
  // into one.
  cases.push_back({"FullyConnectedBatchOf2", [] {
                     OneOp b = OneOp::withInput({2, 1, 1, 16});
                     b.op(OpKind::fullyConnected, {0, b.constant({4, 16}), b.constant({4})}, {2, 4});
                     return b.graph;
                   }});
  // One slope per channel, broadcast over height and width. The input has both signs, so the slope
  // and the pass-through branch both run.
  cases.push_back({"PreluPerChannel", [] {
                     OneOp b = OneOp::withInput({1, 5, 5, 6});
                     b.op(OpKind::prelu, {0, b.constant({1, 1, 6}, 0.0f, 0.5f)}, {1, 5, 5, 6});
                     return b.graph;
                   }});
  cases.push_back({"PadChannels", [] {
                     OneOp b = OneOp::withInput({1, 4, 4, 3});
                     // Before/after pairs in NHWC order; only the last pair is set, so channels
                     // grow from 3 to 3 + 5 = 8.
                     const int pads = b.ints({0, 0, 0, 0, 0, 0, 0, 5});
                     // ints() made this a flat list of 8; a padding tensor is 4 rows of 2.
                     b.graph.tensors[static_cast<std::size_t>(pads)].shape = {4, 2};
                     b.op(OpKind::pad, {0, pads}, {1, 4, 4, 8});
                     return b.graph;
                   }});
  cases.push_back({"PadSpatial", [] {
                     OneOp b = OneOp::withInput({1, 4, 4, 3});
                     // Height gets 1 before and 2 after, width 2 before and 1 after. Both end at
                     // 7, so mixing up the axes or the sides shows in the values, not in the
                     // shape.
                     const int pads = b.ints({0, 0, 1, 2, 2, 1, 0, 0});
                     b.graph.tensors[static_cast<std::size_t>(pads)].shape = {4, 2};
                     b.op(OpKind::pad, {0, pads}, {1, 7, 7, 3});
                     return b.graph;
                   }});
  cases.push_back({"Reshape", [] {
                     OneOp b = OneOp::withInput({1, 4, 4, 3});
                     b.op(OpKind::reshape, {0, b.ints({1, 48})}, {1, 48});
                     return b.graph;
                   }});
  // The two flags select the sampling rule: with alignCorners 5 to 9 steps by 4/8, with neither
  // flag 4 to 7 steps by 4/7 from 0.
  const auto resize = [](int in, int out, bool alignCorners, bool halfPixel) {
    return [=] {
      OneOp b = OneOp::withInput({1, in, in, 5});
      Operator& o = b.op(OpKind::resizeBilinear, {0, b.ints({out, out})}, {1, out, out, 5});
      o.alignCorners = alignCorners;
      o.halfPixelCenters = halfPixel;
      return b.graph;
    };
  };
  cases.push_back({"ResizeBilinearHalfPixel6To12", resize(6, 12, false, true)});
  cases.push_back({"ResizeBilinearHalfPixel12To24", resize(12, 24, false, true)});
  cases.push_back({"ResizeBilinearAlignCorners5To9", resize(5, 9, true, false)});
  cases.push_back({"ResizeBilinearLegacy4To7", resize(4, 7, false, false)});
  // The palm models' ending: two rank-3 results joined along the anchors.
  cases.push_back({"ConcatenationAxis1", [] {
                     OneOp b = OneOp::withInput({1, 6, 1, 4});
                     // The index is copied out here, since the next op() may move the operators.
                     const int flat = b.op(OpKind::reshape, {0}, {1, 6, 4}).outputs[0];
                     const int squashed = b.op(OpKind::logistic, {flat}, {1, 6, 4}).outputs[0];
                     b.op(OpKind::concatenation, {flat, squashed}, {1, 12, 4}).axis = 1;
                     return b.graph;
                   }});
  cases.push_back({"ConcatenationLastAxisOfNhwc", [] {
                     OneOp b = OneOp::withInput({1, 3, 3, 2});
                     // A negative axis counts from the end: -1 is axis 3 here, and 2 + 5 = 7
                     // channels.
                     b.op(OpKind::concatenation, {0, b.constant({1, 3, 3, 5})}, {1, 3, 3, 7}).axis = -1;
                     return b.graph;
                   }});
  // The fuzz target found this one: a CONCATENATION result nothing reads still needs its storage.
  cases.push_back({"ConcatenationNobodyReads", [] {
                     OneOp b = OneOp::withInput({1, 2, 2, 2});
                     b.op(OpKind::concatenation, {0, 0}, {1, 2, 2, 4}).axis = 3;
                     const int kept = b.graph.operators.back().outputs[0];
                     // This call takes over graph.outputs, which leaves the concatenation unread.
                     b.op(OpKind::logistic, {0}, {1, 2, 2, 2});
                     (void)kept;
                     return b.graph;
                   }});
  // And this one: XNNPACK gives a value nobody reads no storage, so dead operators must be left out.
  cases.push_back({"OperatorNobodyReads", [] {
                     OneOp b = OneOp::withInput({1, 4, 4, 2});
                     const int kept = b.op(OpKind::logistic, {0}, {1, 4, 4, 2}).outputs[0];
                     b.op(OpKind::logistic, {kept}, {1, 4, 4, 2});
                     // Undoes what the second op() set: the first result is the output again and
                     // the second operator is dead.
                     b.graph.outputs = {kept};
                     return b.graph;
                   }});
  return cases;
}

// GoogleTest finds this by argument-dependent lookup and shows the case name instead of the
// struct's raw bytes.
void PrintTo(const OpCase& c, std::ostream* os) {
  *os << c.name;
}

class Op : public ::testing::TestWithParam<OpCase> {};

// Both XNNPACK programs; with our depthwise kernels a 5x5 depthwise graph has no XNNPACK runtime at all.
TEST_P(Op, XnnpackAgreesWithReference) {
  std::string error;
  auto slow = Model::fromGraph(GetParam().build(), &error, Backend::reference);
  ASSERT_TRUE(slow) << error;
  // A seed other than the builder's, so the input does not repeat the numbers in the constants.
  testing::Random random(5);
  const auto input = random.values(slow->input().size(), GetParam().inputLow, GetParam().inputHigh);
  std::copy(input.begin(), input.end(), slow->input().begin());
  ASSERT_TRUE(slow->run());
  for (Backend backend : {Backend::xnnpack, Backend::xnnpackOwnDepthwise}) {
    SCOPED_TRACE(backend == Backend::xnnpack ? "XNNPACK alone" : "XNNPACK with our depthwise kernels");
    auto fast = Model::fromGraph(GetParam().build(), &error, backend);
    ASSERT_TRUE(fast) << error;
    // Filled once for both runs below, so the second one also needs the input to survive the
    // first.
    std::copy(input.begin(), input.end(), fast->input().begin());
    ASSERT_TRUE(fast->run());
    // Twice: the bound buffers stay valid from run to run.
    ASSERT_TRUE(fast->run());
    // A size mismatch or a non-finite value makes the error infinite and fails here too.
    EXPECT_LE(testing::relativeError(fast->output(0), slow->output(0)), testing::kOpTolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Op, ::testing::ValuesIn(opCases()),
                         [](const ::testing::TestParamInfo<OpCase>& param) {
                           return std::string(param.param.name);
                         });

// A few hand-computed values pin the reference itself, so both backends cannot drift together.
TEST(ReferenceKernels, HalfPixelResizeAndSamePaddingMatchTensorFlowRules) {
  // Pixels 0 and 1 hold the values 0 and 1, so each interpolated result equals its clamped source
  // position: output 1 reads (1 + 0.5) * 2/4 - 0.5 = 0.25.
  OneOp b = OneOp::withInput({1, 2, 1, 1});
  b.op(OpKind::resizeBilinear, {0, b.ints({4, 1})}, {1, 4, 1, 1}).halfPixelCenters = true;
  std::string error;
  auto model = Model::fromGraph(b.graph, &error, Backend::reference);
  ASSERT_TRUE(model) << error;
  model->input()[0] = 0.0f;
  model->input()[1] = 1.0f;
  ASSERT_TRUE(model->run());
  // Sources at -0.25, 0.25, 0.75, 1.25, clamped to the edges.
  EXPECT_FLOAT_EQ(model->output(0)[0], 0.0f);
  EXPECT_FLOAT_EQ(model->output(0)[1], 0.25f);
  EXPECT_FLOAT_EQ(model->output(0)[2], 0.75f);
  EXPECT_FLOAT_EQ(model->output(0)[3], 1.0f);

  // SAME, stride 2 on an even input pads only after: output 0 sees inputs 0..2, output 1 sees 2..3.
  OneOp c = OneOp::withInput({1, 4, 1, 1});
  const int filter = c.constant({1, 3, 1, 1});
  // Ones replace the random weights, so each output is the plain sum of the inputs its window
  // covers.
  for (int k = 0; k < 3; ++k)
    c.graph.tensors[static_cast<std::size_t>(filter)].floats[static_cast<std::size_t>(k)] = 1.0f;
  // Index -1 stands for an absent optional input, here the bias.
  windowed(c.op(OpKind::conv2d, {0, filter, -1}, {1, 2, 1, 1}), Padding::same, 2);
  auto conv = Model::fromGraph(c.graph, &error, Backend::reference);
  ASSERT_TRUE(conv) << error;
  // Inputs 1, 2, 4, 8: every subset has its own sum, so the result tells exactly which inputs were
  // read.
  for (int k = 0; k < 4; ++k) conv->input()[static_cast<std::size_t>(k)] = static_cast<float>(1 << k);
  ASSERT_TRUE(conv->run());
  EXPECT_FLOAT_EQ(conv->output(0)[0], 1.0f + 2.0f + 4.0f);
  EXPECT_FLOAT_EQ(conv->output(0)[1], 4.0f + 8.0f);
}

}  // namespace
}  // namespace gestly::inference
