// Whole models: the four hand models load, have the shapes the pipeline expects, and XNNPACK agrees with
// the reference kernels on a deterministic input.
#include "inference/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "inference_test_support.h"

namespace gestly::inference {
namespace {

struct ModelCase {
  const char* file;
  std::vector<int> input;
  std::vector<std::vector<int>> outputs;
};

const std::vector<ModelCase>& modelCases() {
  static const std::vector<ModelCase> cases = {
      {"palm_detection_lite.tflite", {1, 192, 192, 3}, {{1, 2016, 18}, {1, 2016, 1}}},
      {"palm_detection_full.tflite", {1, 192, 192, 3}, {{1, 2016, 18}, {1, 2016, 1}}},
      {"hand_landmark_lite.tflite", {1, 224, 224, 3}, {{1, 63}, {1, 1}, {1, 1}, {1, 63}}},
      {"hand_landmark_full.tflite", {1, 224, 224, 3}, {{1, 63}, {1, 1}, {1, 1}, {1, 63}}},
  };
  return cases;
}

class HandModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(HandModel, LoadsWithTheShapesThePipelineExpects) {
  std::string error;
  auto model = Model::load(testing::modelsDir() / GetParam().file, &error);
  ASSERT_TRUE(model) << error;
  EXPECT_EQ(model->inputShape(), GetParam().input);
  ASSERT_EQ(model->outputCount(), GetParam().outputs.size());
  for (std::size_t i = 0; i < model->outputCount(); ++i)
    EXPECT_EQ(model->outputShape(i), GetParam().outputs[i]) << i;
}

// Empirical tolerance: XNNPACK accumulates in float with its own summation order, the reference in
// double; measured 2e-7 to 7e-6 relative on these models.
constexpr double kModelTolerance = 5e-5;

// Both XNNPACK programs: alone, and cut around our own depthwise kernels (whose buffers cross from one
// XNNPACK runtime to the next).
TEST_P(HandModel, XnnpackAgreesWithReferenceKernels) {
  std::string error;
  auto slow = Model::load(testing::modelsDir() / GetParam().file, &error, Backend::reference);
  ASSERT_TRUE(slow) << error;
  testing::fillTestImage(slow->input(), slow->inputShape());
  ASSERT_TRUE(slow->run());
  for (Backend backend : {Backend::xnnpack, Backend::xnnpackOwnDepthwise}) {
    SCOPED_TRACE(backend == Backend::xnnpack ? "XNNPACK alone" : "XNNPACK with our depthwise kernels");
    auto fast = Model::load(testing::modelsDir() / GetParam().file, &error, backend);
    ASSERT_TRUE(fast) << error;
    testing::fillTestImage(fast->input(), fast->inputShape());
    ASSERT_TRUE(fast->run());
    // Twice: the buffers bound across runtimes stay valid from run to run.
    ASSERT_TRUE(fast->run());
    for (std::size_t i = 0; i < fast->outputCount(); ++i)
      EXPECT_LE(testing::relativeError(fast->output(i), slow->output(i)), kModelTolerance)
          << fast->outputName(i);
  }
}

std::size_t threadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// No thread pool: a worker spinning between frames would cost CPU while Gestly idles.
TEST(Model, RunsOnTheCallersThreadWithoutStartingThreads) {
  const std::size_t before = threadCount();
  std::string error;
  auto model = Model::load(testing::modelsDir() / "hand_landmark_lite.tflite", &error);
  ASSERT_TRUE(model) << error;
  testing::fillTestImage(model->input(), model->inputShape());
  ASSERT_TRUE(model->run());
  EXPECT_EQ(threadCount(), before);
}

INSTANTIATE_TEST_SUITE_P(AllFour, HandModel, ::testing::ValuesIn(modelCases()),
                         [](const ::testing::TestParamInfo<ModelCase>& param) {
                           std::string name = param.param.file;
                           name = name.substr(0, name.find('.'));
                           return name;
                         });

}  // namespace
}  // namespace gestly::inference
