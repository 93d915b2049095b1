// The tracker on the inference engine's models loaded from files.
#include "handpose/hand_tracker.h"
#include "inference/model.h"

namespace gestly::handpose {

std::filesystem::path defaultModelsDir() {
  return inference::defaultModelsDir();
}

std::unique_ptr<HandTracker> makeHandTracker(const std::filesystem::path& modelsDir, ModelChoice models,
                                             std::string* error, std::size_t maxHands) {
  // XNNPACK with our own depthwise kernels: faster on all four models on this kind of processor
  // (inference_bench), most on the palm detectors.
  constexpr auto backend = inference::Backend::xnnpackOwnDepthwise;
  auto palm = inference::Model::load(palmModelFile(modelsDir, models.palm), error, backend);
  if (!palm) return nullptr;
  auto landmark = inference::Model::load(landmarkModelFile(modelsDir, models.landmark), error, backend);
  if (!landmark) return nullptr;
  return HandTracker::create(std::move(palm), std::move(landmark), error, maxHands);
}

// Passes no maxHands, so the declaration's default applies. A failed load stays null through the
// conversion to the base pointer.
std::unique_ptr<recognition::HandDetector> makeHandDetector(const std::filesystem::path& modelsDir,
                                                            std::string* error) {
  return makeHandTracker(modelsDir, kDefaultModels, error);
}

}  // namespace gestly::handpose
