// Our depthwise kernels, on every instruction set this processor runs (the portable one always), against
// the reference: on every depthwise layer shape of the four hand models, with the models' own weights, and
// on small shapes that reach the edges (borders only, channel counts that fill no vector, odd strides).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <tuple>

#include "inference/depthwise_conv.h"
#include "inference/graph.h"
#include "inference/reference_ops.h"
#include "inference/tflite_reader.h"
#include "inference_test_support.h"

namespace gestly::inference {
namespace {

using depthwise::Geometry;
using depthwise::Isa;

// The kernel lookup gives nothing for an instruction set that cannot be used here, so the list
// holds only those that can be called.
std::vector<Isa> runnableIsas() {
  std::vector<Isa> isas;
  for (Isa isa : depthwise::kAllIsas)
    if (depthwise::kernelFor(isa)) isas.push_back(isa);
  return isas;
}

// Runs one layer through the reference and through every runnable kernel; buffers are exactly as large
// as the layer needs, so a kernel that reads or writes past them shows under AddressSanitizer.
void expectKernelsAgree(const Operator& op, const std::vector<int>& inShape, const TensorInfo& filter,
                        const std::vector<float>* bias, const std::vector<int>& outShape, std::uint32_t seed,
                        float inputRange = 1.0f) {
  // An empty geometry means that the kernels do not cover this shape. The assertion leaves only
  // this helper, so the calling test goes on with its next layer.
  const auto g = depthwise::geometryOf(op, inShape, filter.shape, outShape);
  ASSERT_TRUE(g) << shapeText(inShape) << " filter " << shapeText(filter.shape);
  // A fixed seed makes the input the same on every run, so a disagreement can be reproduced.
  testing::Random random(seed);
  const std::vector<float> input =
      random.values(static_cast<std::size_t>(elementCount(inShape)), -inputRange, inputRange);
  const auto filterCount = static_cast<std::size_t>(elementCount(filter.shape));
  // The weights are copied into a vector of exactly the element count given by the shape, even if
  // the tensor holds more values; the exact size is what lets a read past the end be noticed.
  const std::vector<float> weights(filter.floats.begin(),
                                   filter.floats.begin() + static_cast<std::ptrdiff_t>(filterCount));
  std::vector<float> biasValues;
  // There is one bias value per channel. Without a bias the vector stays empty: the reference
  // receives it empty, while the kernels receive a null pointer.
  if (bias) biasValues.assign(bias->begin(), bias->begin() + inShape[3]);

  std::vector<float> expected(static_cast<std::size_t>(elementCount(outShape)));
  reference::Operand in{input, &inShape}, w{weights, &filter.shape}, b{biasValues, nullptr};
  depthwise::reference(op, in, w, b, expected, outShape);

  for (Isa isa : runnableIsas()) {
    // The output starts at a huge negative number, so an element the kernel fails to write stands
    // far from the expected value and cannot pass by chance, as a zero might.
    std::vector<float> actual(expected.size(), -1e30f);
    depthwise::kernelFor(isa)(*g, input.data(), weights.data(), bias ? biasValues.data() : nullptr,
                              actual.data());
    EXPECT_LE(testing::relativeError(actual, expected), testing::kOpTolerance)
        << depthwise::isaName(isa) << " on " << shapeText(inShape) << " filter " << shapeText(filter.shape)
        << " stride " << op.strideH << "x" << op.strideW;
  }
}

TEST(DepthwiseKernels, AgreeWithReferenceOnEveryLayerOfTheHandModels) {
  // Layers count as the same when input shape, filter shape, vertical stride and activation all
  // match. The first of them supplies the weights that are tested.
  std::set<std::tuple<std::vector<int>, std::vector<int>, int, int>> seen;
  // Counts only the distinct layers. It also serves as the seed, so each layer gets an input of
  // its own that stays the same from run to run.
  int layers = 0;
  for (const char* file : {"palm_detection_lite.tflite", "palm_detection_full.tflite",
                           "hand_landmark_lite.tflite", "hand_landmark_full.tflite"}) {
    std::ifstream stream(testing::modelsDir() / file, std::ios::binary);
    ASSERT_TRUE(stream) << file;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(stream)), {});
    std::string reason;
    const std::optional<Graph> graph = readTflite(bytes, &reason);
    ASSERT_TRUE(graph) << file << ": " << reason;
    for (const Operator& op : graph->operators) {
      if (op.kind != OpKind::depthwiseConv2d) continue;
      // The return type is spelled out as a reference because a lambda would otherwise return a
      // copy, and the bias pointer taken below would then point into a destroyed tensor.
      const auto tensor = [&](int t) -> const TensorInfo& {
        return graph->tensors[static_cast<std::size_t>(t)];
      };
      const std::vector<int>& inShape = tensor(op.inputs[0]).shape;
      const std::vector<int>& outShape = tensor(op.outputs[0]).shape;
      const TensorInfo& filter = tensor(op.inputs[1]);
      // Repeated shapes add time, not cover.
      if (!seen.insert({inShape, filter.shape, op.strideH, static_cast<int>(op.activation)}).second) continue;
      // A bias is optional in TFLite: the operator may have only two inputs, or mark the third as
      // absent with a negative index. Both cases become a null pointer.
      const std::vector<float>* bias =
          op.inputs.size() > 2 && op.inputs[2] >= 0 ? &tensor(op.inputs[2]).floats : nullptr;
      // Adds the model's file name to any failure reported inside the helper, which knows only the
      // shapes.
      SCOPED_TRACE(file);
      expectKernelsAgree(op, inShape, filter, bias, outShape, static_cast<std::uint32_t>(++layers));
    }
  }
  // Both palm and landmark shapes: 3x3 and 5x5, strides 1 and 2, with and without RELU6.
  EXPECT_GE(layers, 25);
}

// The filter is square, so one number gives both its sides, while the strides are separate so that
// a case can make them differ.
struct EdgeCase {
  const char* name;
  std::vector<int> in;  // [1, H, W, C]
  int kernel;
  int strideH;
  int strideW;
  Padding padding;
  Activation activation;
  bool bias;
};

// GoogleTest finds this function by argument lookup, so it must stay in the namespace of EdgeCase.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const EdgeCase& c, std::ostream* os) {
  *os << c.name;
}

class DepthwiseEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(DepthwiseEdge, KernelsAgreeWithReference) {
  const EdgeCase& c = GetParam();
  Operator op;
  op.kind = OpKind::depthwiseConv2d;
  op.strideH = c.strideH;
  op.strideW = c.strideW;
  op.padding = c.padding;
  op.activation = c.activation;
  testing::Random random(7);
  TensorInfo filter;
  // The last dimension equals the input's channel count, so each channel has exactly one filter.
  filter.shape = {1, c.kernel, c.kernel, c.in[3]};
  filter.floats = random.values(static_cast<std::size_t>(elementCount(filter.shape)));
  const std::vector<float> bias = random.values(static_cast<std::size_t>(c.in[3]));
  // The output size follows from the padding rule. With valid padding, a 10x13 input under a 5x5
  // filter at stride 1 gives 6x9; with same padding, 9x11 at stride 2 gives 5x6.
  const std::vector<int> out{1, windowOutputSize(c.in[1], c.kernel, c.strideH, 1, c.padding),
                             windowOutputSize(c.in[2], c.kernel, c.strideW, 1, c.padding), c.in[3]};
  // Inputs large enough that RELU6 clamps at both ends.
  expectKernelsAgree(op, c.in, filter, c.bias ? &bias : nullptr, out, 3, 4.0f);
}

// Odd and even sizes at stride 2 pad differently. An input of 8 under a 3-wide filter gives 4
// outputs and needs 3 x 2 + 3 - 8 = 1 element of padding, on one side only; 9 under a 5-wide
// filter gives 5 outputs and needs 4, two on each side. The case names become part of the test
// names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Shapes, DepthwiseEdge,
    ::testing::Values(
        EdgeCase{"InputSmallerThanFilter", {1, 1, 2, 3}, 5, 1, 1, Padding::same, Activation::none, true},
        EdgeCase{"ChannelsFillNoVector", {1, 2, 3, 13}, 3, 1, 1, Padding::same, Activation::relu6, true},
        EdgeCase{
            "OddInputStride2With24Channels", {1, 9, 11, 24}, 5, 2, 2, Padding::same, Activation::relu6, true},
        EdgeCase{"EvenInputStride2", {1, 8, 8, 40}, 3, 2, 2, Padding::same, Activation::relu6, true},
        EdgeCase{"ValidWithoutBias", {1, 10, 13, 33}, 5, 1, 1, Padding::valid, Activation::none, false},
        EdgeCase{"WideRowWithChannelTail", {1, 7, 20, 17}, 3, 1, 1, Padding::same, Activation::relu, true},
        EdgeCase{"DifferentStrides", {1, 12, 10, 8}, 3, 1, 2, Padding::same, Activation::reluN1To1, true},
        EdgeCase{"ManyChannelBlocks", {1, 5, 9, 72}, 5, 1, 1, Padding::same, Activation::none, true},
        // Rows go in blocks of four pixels, the border columns too, and end in one narrower block.
        EdgeCase{"OneColumn", {1, 6, 1, 20}, 5, 1, 1, Padding::same, Activation::none, true},
        EdgeCase{"RowNarrowerThanABlock", {1, 5, 3, 40}, 5, 1, 1, Padding::same, Activation::relu6, true},
        EdgeCase{
            "OddWidthBordersInBothBlocks", {1, 4, 7, 48}, 5, 1, 1, Padding::same, Activation::none, true},
        EdgeCase{"TailOfTwoPixels", {1, 3, 6, 17}, 3, 1, 1, Padding::same, Activation::relu6, false},
        EdgeCase{"TailOfOnePixel", {1, 6, 9, 24}, 5, 1, 1, Padding::same, Activation::relu6, true},
        EdgeCase{"BlocksOfEightFourAndThree", {1, 5, 15, 20}, 5, 1, 1, Padding::same, Activation::none, true},
        EdgeCase{
            "OddInputStride2TailOfThree", {1, 7, 13, 33}, 5, 2, 2, Padding::same, Activation::relu6, true},
        EdgeCase{"OddInputStride2NarrowerThanABlock",
                 {1, 5, 5, 16},
                 3,
                 2,
                 2,
                 Padding::same,
                 Activation::none,
                 true},
        EdgeCase{
            "Stride2WidthSmallerThanFilter", {1, 9, 3, 8}, 5, 2, 2, Padding::same, Activation::none, true},
        EdgeCase{"ValidStride2OddInput", {1, 11, 11, 40}, 5, 2, 2, Padding::valid, Activation::none, true},
        EdgeCase{"Stride3PixelByPixel", {1, 9, 10, 20}, 3, 3, 3, Padding::same, Activation::relu6, true}),
    [](const ::testing::TestParamInfo<EdgeCase>& param) { return std::string(param.param.name); });

// Apart from the first two, each call changes one property of a shape that is covered, so a
// refusal can be traced to that property. The output shapes fit the inputs, which rules them out
// as the cause.
TEST(DepthwiseKernels, CoverOnlyTheShapesTheyAreBuiltFor) {
  Operator op;
  op.kind = OpKind::depthwiseConv2d;
  op.padding = Padding::same;
  const std::vector<int> in{1, 8, 8, 4};
  EXPECT_TRUE(depthwise::geometryOf(op, in, {1, 3, 3, 4}, {1, 8, 8, 4}));
  EXPECT_TRUE(depthwise::geometryOf(op, in, {1, 5, 5, 4}, {1, 8, 8, 4}));
  // Eight filter channels over four input channels would give two outputs for each input channel.
  EXPECT_FALSE(depthwise::geometryOf(op, in, {1, 3, 3, 8}, {1, 8, 8, 8})) << "multiplier 2";
  EXPECT_FALSE(depthwise::geometryOf(op, in, {1, 7, 7, 4}, {1, 8, 8, 4})) << "7x7";
  EXPECT_FALSE(depthwise::geometryOf(op, in, {1, 3, 5, 4}, {1, 8, 8, 4})) << "3x5";
  EXPECT_FALSE(depthwise::geometryOf(op, {2, 8, 8, 4}, {1, 3, 3, 4}, {2, 8, 8, 4})) << "batch 2";
  // A copy is changed, so the operator used by the other checks stays undilated.
  Operator dilated = op;
  dilated.dilationH = dilated.dilationW = 2;
  EXPECT_FALSE(depthwise::geometryOf(dilated, in, {1, 3, 3, 4}, {1, 8, 8, 4})) << "dilation 2";
  // The instruction set chosen as best must have a kernel on this processor, or the choice could
  // not be used.
  EXPECT_TRUE(depthwise::kernelFor(depthwise::bestIsa()));
}

}  // namespace
}  // namespace gestly::inference
