// The .tflite reader at the door: small models written by hand load and compute what they should; broken,
// truncated and hostile ones are refused with a reason and never read out of bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "inference/model.h"
#include "inference/tflite_reader.h"
#include "inference_test_support.h"
#include "support.h"
#include "tflite_writer.h"

namespace gestly::inference {
namespace {

using testing::FbTable;
using testing::TfliteSpec;

// Returns the reason for a refusal, or an empty string when the model loads. Callers therefore
// treat an empty result as success.
std::string loadError(const std::vector<std::uint8_t>& bytes) {
  std::string error;
  auto model = Model::loadBytes(bytes, "test.tflite", &error);
  return model ? std::string() : error;
}

TEST(TfliteReader, WidensFloat16WeightsAndRunsTheTinyModel) {
  const auto bytes = testing::tinyConvModel().bytes();
  std::string reason;
  auto graph = readTflite(bytes, &reason);
  ASSERT_TRUE(graph) << reason;
  // The file holds three operators; only the convolution and the logistic remain after reading.
  ASSERT_EQ(graph->operators.size(), 2u) << "DEQUANTIZE is folded into its constant";
  // Index 2 follows from the order in which tinyConvModel() adds its tensors: input, float16
  // filter, widened filter.
  const TensorInfo& filter = graph->tensors[2];
  ASSERT_TRUE(filter.constant);
  // Exact comparison is right here, since each half value has an exact float equivalent. 0x3100
  // has a quarter in its fraction bits: 0.125 * 1.25 = 0.15625.
  EXPECT_EQ(filter.floats[0], 0.125f);    // half 0x3000
  EXPECT_EQ(filter.floats[1], 0.15625f);  // half 0x3100

  std::string error;
  auto model = Model::loadBytes(bytes, "tiny", &error);
  ASSERT_TRUE(model) << error;
  // A black picture leaves only the bias: logistic(relu6(0.1)).
  std::fill(model->input().begin(), model->input().end(), 0.0f);
  ASSERT_TRUE(model->run());
  // With zero input the weights drop out, and the bias is 0.1 in each channel, so every output is
  // logistic(0.1), about 0.525.
  for (float v : model->output(0)) EXPECT_NEAR(v, 1.0 / (1.0 + std::exp(-0.1)), 1e-6);
}

TEST(TfliteReader, MissingFileNamesTheFileAndTheReason) {
  std::string error;
  EXPECT_FALSE(Model::load("/nonexistent/palm.tflite", &error));
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(error.rfind("cannot load model /nonexistent/palm.tflite: ", 0), 0u) << error;
}

TEST(TfliteReader, EveryTruncationIsRefused) {
  const auto bytes = testing::tinyConvModel().bytes();
  // Covers each length from 0 up to one byte short of the whole. Even the last byte matters,
  // because the writer ends the file with the bias values and adds no padding after them.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    // The prefix gets a vector of its own, so a read past the cut leaves the allocation instead of
    // quietly finding the rest of the model.
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    const std::string error = loadError(cut);
    EXPECT_EQ(error.rfind("cannot load model test.tflite: ", 0), 0u)
        << "prefix of " << n << " bytes: " << error;
  }
}

TEST(TfliteReader, RealModelTruncationsAreRefused) {
  std::ifstream in(testing::modelsDir() / "palm_detection_lite.tflite", std::ios::binary);
  ASSERT_TRUE(in) << "run scripts/install-models first";
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  // Samples a few lengths, among them an empty file, one shorter than the 8-byte header and one
  // missing its final byte. The file must be longer than 4096 bytes for the iterators to stay in
  // range.
  for (std::size_t n : {std::size_t{0}, std::size_t{7}, std::size_t{64}, std::size_t{4096}, bytes.size() / 2,
                        bytes.size() - 1000, bytes.size() - 1})
    EXPECT_NE(loadError({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)}), "") << n;
}

// Flipped bytes anywhere in a small model: loading either works or gives a reason; never a crash (the
// fuzz target does this at scale, under the sanitizers).
TEST(TfliteReader, CorruptedBytesNeverCrash) {
  const auto bytes = testing::tinyConvModel().bytes();
  testing::Random random(7);
  int refused = 0;
  // The seed is fixed, so the same 3000 corruptions come back on each run and a failure can be
  // repeated.
  for (int round = 0; round < 3000; ++round) {
    auto copy = bytes;
    // Changes one to four bytes, depending on the round: round 0 changes one, round 3 four.
    for (int k = 0; k < 1 + round % 4; ++k) {
      const auto at = static_cast<std::size_t>(random.next(0, static_cast<float>(copy.size())));
      // The index is held to the last byte, so the write stays inside the copy. The new value can
      // equal the old one, in which case the byte does not change.
      copy[std::min(at, copy.size() - 1)] = static_cast<std::uint8_t>(random.next(0, 256));
    }
    if (!loadError(copy).empty()) ++refused;
  }
  // Some rounds may load, for example when only a weight changed, so the test asks just for at
  // least one refusal, as proof that the corruption reaches the checks.
  EXPECT_GT(refused, 0);
}

struct HostileCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*mutate)(TfliteSpec&);
  const char* reason;  // a fragment of the expected reason
};

// Indices refer to tinyConvModel(): operators 0 to 2 are DEQUANTIZE, CONV_2D and LOGISTIC; tensors
// 0 to 5 are input, float16 filter, filter, bias, convolution result and output. The bias has 3
// floats, hence the 12 bytes in ShortConstantBuffer. Cases that call scalar() on existing options
// add a second field with the same id, and the writer lets the later one win.
const HostileCase kHostile[] = {
    {"UnsupportedOperator", [](TfliteSpec& s) { s.opcodes[2] = 18; }, "unsupported builtin code 18"},
    {"TensorIndexOutOfRange", [](TfliteSpec& s) { s.ops[2].inputs[0] = 99; },
     "tensor index 99 is out of range"},
    {"NegativeTensorIndex", [](TfliteSpec& s) { s.ops[1].inputs[0] = -7; },
     "tensor index -7 is out of range"},
    {"BufferIndexOutOfRange", [](TfliteSpec& s) { s.tensors[3].buffer = 1000; }, "names buffer 1000"},
    {"OpcodeIndexOutOfRange", [](TfliteSpec& s) { s.ops[2].opcode = 9; }, "unknown operator code"},
    {"ShortConstantBuffer", [](TfliteSpec& s) { s.buffers[s.tensors[3].buffer].resize(4); },
     "needs 12 bytes but its buffer holds 4"},
    {"NegativeDimension", [](TfliteSpec& s) { s.tensors[0].shape[1] = -1; }, "dynamic or empty dimension"},
    {"HugeShape",
     [](TfliteSpec& s) {
       // 65536 * 65536 * 3 is about 12.9 billion elements, more than 32 bits can count.
       s.tensors[5].shape = {1, 65536, 65536, 3};
     },
     "oversized shape"},
    {"WrongOutputShape",
     [](TfliteSpec& s) {
       // The filter makes 3 channels, so the convolution's result should be [1,4,4,3]; the 4
       // declared here contradicts it.
       s.tensors[4].shape = {1, 4, 4, 4};
     },
     "does not match the expected"},
    {"Float16UsedWithoutDequantize", [](TfliteSpec& s) { s.ops[1].inputs[1] = 1; },
     "whose type is not supported"},
    {"ReadBeforeWritten", [](TfliteSpec& s) { std::swap(s.ops[1], s.ops[2]); }, "before anything writes it"},
    {"NoInput", [](TfliteSpec& s) { s.inputs.clear(); }, "0 inputs"},
    {"OutputNotComputed", [](TfliteSpec& s) { s.outputs = {0}; }, "not computed by any operator"},
    {"UnknownActivation", [](TfliteSpec& s) { s.ops[1].options->scalar<std::int8_t>(3, 9); },
     "unsupported fused activation 9"},
    {"ZeroStride", [](TfliteSpec& s) { s.ops[1].options->scalar<std::int32_t>(1, 0); },
     "stride, dilation or window out of range"},
    {"OperatorWithTooManyInputs", [](TfliteSpec& s) { s.ops[2].inputs.assign(100, 0); },
     "operator inputs has 100 entries"},
    {"WrongOptionsType", [](TfliteSpec& s) { s.ops[1].optionsType = 5; }, "carries options of type 5"},
};

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileModel : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileModel, IsRefusedWithItsReason) {
  TfliteSpec spec = testing::tinyConvModel();
  // Options are shared pointers: give this case its own copy before mutating.
  for (auto& op : spec.ops)
    if (op.options) op.options = std::make_shared<FbTable>(*op.options);
  GetParam().mutate(spec);
  const std::string error = loadError(spec.bytes());
  EXPECT_NE(error.find("cannot load model test.tflite: "), std::string::npos) << error;
  // Checks the reason as well as the refusal, so a case cannot pass because some unrelated check
  // stopped it.
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileModel, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<HostileCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(TfliteReader, RefusesFilesThatAreNotModels) {
  EXPECT_NE(loadError({}).find("too short"), std::string::npos);
  auto bytes = testing::tinyConvModel().bytes();
  // Byte 4 is the first letter of the identifier, which follows the 4-byte root offset.
  bytes[4] = 'X';
  EXPECT_NE(loadError(bytes).find("no TFL3 identifier"), std::string::npos);
  // A root offset pointing past the end.
  bytes = testing::tinyConvModel().bytes();
  // These are the three low bytes of the little-endian root offset, which becomes at least
  // 16777215, far beyond this small file.
  bytes[0] = 0xff;
  bytes[1] = 0xff;
  bytes[2] = 0xff;
  EXPECT_NE(loadError(bytes).find("outside the file"), std::string::npos) << loadError(bytes);
}

// XNNPACK's PRELU trusts the slope's length; a slope shorter than the channels must stop at the door.
TEST(TfliteReader, RefusesPreluSlopeThatDoesNotCoverTheChannels) {
  TfliteSpec spec;
  spec.opcodes = {54 /*PRELU*/};
  const auto input = spec.addTensor({1, 2, 2, 8});
  // The slope's shape and buffer agree with each other, two values in 8 bytes, so the only thing
  // wrong is that they do not cover the 8 channels.
  const auto slope = spec.addTensor({1, 1, 2}, 0, spec.addBuffer({0.1f, 0.2f}));
  const auto out = spec.addTensor({1, 2, 2, 8});
  spec.ops.push_back({0, {input, slope}, {out}, 0, nullptr});
  spec.inputs = {input};
  spec.outputs = {out};
  EXPECT_NE(loadError(spec.bytes()).find("the slope must hold one value per channel"), std::string::npos)
      << loadError(spec.bytes());
}

// Empirical tolerance for a small graph of every operator: float against double accumulation.
constexpr double kAllOpsTolerance = 1e-5;

TEST(TfliteReader, ModelOfEveryOperatorAgreesWithReference) {
  const auto bytes = testing::allOpsModel().bytes();
  std::string error;
  auto fast = Model::loadBytes(bytes, "all", &error, Backend::xnnpack);
  ASSERT_TRUE(fast) << error;
  auto slow = Model::loadBytes(bytes, "all", &error, Backend::reference);
  ASSERT_TRUE(slow) << error;
  testing::Random random(3);
  const auto input = random.values(fast->input().size(), 0.0f, 1.0f);
  // The sizes are those of the model's two outputs: [1,2] holds 2 values and [1,32,3] holds 96.
  std::vector<std::vector<float>> a{std::vector<float>(2), std::vector<float>(96)};
  std::vector<std::vector<float>> b = a;
  // This form of run() takes the input pointer and writes the outputs into the caller's spans, one
  // per model output and in the same order.
  ASSERT_TRUE(fast->run(input.data(), {a[0], a[1]}));
  ASSERT_TRUE(slow->run(input.data(), {b[0], b[1]}));
  for (std::size_t i = 0; i < 2; ++i) EXPECT_LE(testing::relativeError(a[i], b[i]), kAllOpsTolerance) << i;
  // The concatenation repeats its input.
  for (std::size_t k = 0; k < 48; ++k) EXPECT_EQ(a[1][k], a[1][k + 48]);
  // Spans of the wrong size are refused rather than overrun.
  std::vector<float> small(1);
  // Output 0 needs 2 floats and this span has 1.
  EXPECT_FALSE(fast->run(input.data(), {small, a[1]}));
}

TEST(ModelsDir, EnvironmentWins) {
  gestly::testing::ScopedEnv env("GESTLY_MODELS_DIR", "/somewhere/models");
  EXPECT_EQ(defaultModelsDir(), std::filesystem::path("/somewhere/models"));
}

TEST(ModelsDir, FallsBackToAFolderHoldingTheModels) {
  gestly::testing::ScopedEnv env("GESTLY_MODELS_DIR", std::nullopt);
  // Looks for a real file on disk, so the test needs the models to be installed.
  EXPECT_TRUE(std::filesystem::exists(defaultModelsDir() / "hand_landmark_full.tflite"))
      << defaultModelsDir();
}

}  // namespace
}  // namespace gestly::inference
