// The inference engine's models as the tracker's networks, and the factories that load them.
#include <utility>

#include "handpose/hand_tracker.h"
#include "inference/model.h"
#include "paths/paths.h"

namespace gestly::handpose {

namespace {

// Adapts one loaded model to Network by plain forwarding. It owns the model by value, and the
// input and output spans pass through without a copy made here.
class ModelNetwork final : public Network {
 public:
  explicit ModelNetwork(inference::Model model) : model_(std::move(model)) {}

  std::vector<int> inputShape() const override { return model_.inputShape(); }
  // Builds a new nested vector on each call, with index i matching output(i).
  std::vector<std::vector<int>> outputShapes() const override {
    std::vector<std::vector<int>> shapes;
    for (std::size_t i = 0; i < model_.outputCount(); ++i) shapes.push_back(model_.outputShape(i));
    return shapes;
  }
  std::span<float> input() override { return model_.input(); }
  bool run() override { return model_.run(); }
  std::span<const float> output(std::size_t i) const override { return model_.output(i); }

 private:
  inference::Model model_;
};

// Returns null when the load fails, having handed the caller's error pointer to it; otherwise the
// model is moved out of the result into a heap-allocated wrapper.
std::unique_ptr<Network> loadNetwork(const std::filesystem::path& file, std::string* error) {
  auto model = inference::Model::load(file, error);
  if (!model) return nullptr;
  return std::make_unique<ModelNetwork>(std::move(*model));
}

}  // namespace

std::filesystem::path defaultModelsDir() {
  return paths::modelsFolder();
}

// The palm network comes first, so a failure there means the landmark file is not opened.
// Ownership of both networks moves to the tracker.
std::unique_ptr<HandTracker> makeHandTracker(const std::filesystem::path& modelsDir, ModelChoice models,
                                             std::string* error, std::size_t maxHands) {
  auto palm = loadNetwork(palmModelFile(modelsDir, models.palm), error);
  if (!palm) return nullptr;
  auto landmark = loadNetwork(landmarkModelFile(modelsDir, models.landmark), error);
  if (!landmark) return nullptr;
  return HandTracker::create(std::move(palm), std::move(landmark), error, maxHands);
}

// Fixes the model choice to kDefaultModels and leaves the hand limit at its declared default.
std::unique_ptr<recognition::HandDetector> makeHandDetector(const std::filesystem::path& modelsDir,
                                                            std::string* error) {
  return makeHandTracker(modelsDir, kDefaultModels, error);
}

}  // namespace gestly::handpose
