// Whole-model agreement with an independent runtime: tests/data/golden/hand_models_golden.json holds the
// outputs TensorFlow.js's TFLite runner computed for the shared test image (the script beside it made
// them). Both our backends must match them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "inference/model.h"
#include "inference_test_support.h"

namespace gestly::inference {
namespace {

// Empirical tolerance: measured up to 6.3e-6 relative (to each output's largest magnitude) between
// XNNPACK and the WebAssembly TFLite runtime, with the golden values rounded to 7 significant digits.
constexpr double kGoldenTolerance = 5e-5;

nlohmann::json loadGolden() {
  const char* data = std::getenv("GESTLY_TEST_DATA");
  std::ifstream in(std::filesystem::path(data ? data : "tests/data") / "golden" / "hand_models_golden.json");
  if (!in) return {};
  return nlohmann::json::parse(in, nullptr, false);
}

class GoldenModel : public ::testing::TestWithParam<std::tuple<std::string, Backend>> {};

TEST_P(GoldenModel, MatchesTheIndependentRuntime) {
  const auto& [file, backend] = GetParam();
  static const nlohmann::json golden = loadGolden();
  ASSERT_TRUE(golden.is_object()) << "hand_models_golden.json is missing or broken";
  const nlohmann::json* expected = nullptr;
  for (const auto& m : golden["models"])
    if (m["file"] == file) expected = &m;
  ASSERT_NE(expected, nullptr) << file;

  std::string error;
  auto model = Model::load(testing::modelsDir() / file, &error, backend);
  ASSERT_TRUE(model) << error;
  testing::fillTestImage(model->input(), model->inputShape());
  ASSERT_TRUE(model->run());

  ASSERT_EQ((*expected)["outputs"].size(), model->outputCount());
  for (std::size_t i = 0; i < model->outputCount(); ++i) {
    const nlohmann::json* out = nullptr;
    for (const auto& o : (*expected)["outputs"])
      if (o["name"] == model->outputName(i)) out = &o;
    ASSERT_NE(out, nullptr) << model->outputName(i);
    EXPECT_EQ((*out)["shape"].get<std::vector<int>>(), model->outputShape(i));
    // Sampled outputs keep every rowStride-th row of the last dimension's rows.
    const std::size_t stride = out->value("rowStride", std::size_t{1});
    const std::vector<int>& shape = model->outputShape(i);
    const std::size_t width = stride > 1 ? static_cast<std::size_t>(shape.back()) : model->output(i).size();
    std::vector<float> ours;
    for (std::size_t row = 0; row * width < model->output(i).size(); row += stride)
      for (std::size_t k = 0; k < width; ++k) ours.push_back(model->output(i)[row * width + k]);
    const auto theirs = (*out)["values"].get<std::vector<float>>();
    EXPECT_LE(testing::relativeError(ours, theirs), kGoldenTolerance) << file << " " << model->outputName(i);
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllFour, GoldenModel,
    ::testing::Combine(::testing::Values("palm_detection_lite.tflite", "palm_detection_full.tflite",
                                         "hand_landmark_lite.tflite", "hand_landmark_full.tflite"),
                       ::testing::Values(Backend::xnnpack, Backend::reference)),
    [](const ::testing::TestParamInfo<std::tuple<std::string, Backend>>& param) {
      std::string name = std::get<0>(param.param);
      name = name.substr(0, name.find('.'));
      return name + (std::get<1>(param.param) == Backend::xnnpack ? "_xnnpack" : "_reference");
    });

}  // namespace
}  // namespace gestly::inference
