#include "program/adapters.h"

#include <utility>

#include "feedback/chime.h"

namespace gestly::program {

void HudFeedback::playFired() {
  feedback::Chime::playFired();
}
void HudFeedback::playFailed() {
  feedback::Chime::playFailed();
}

LazyHandDetector::LazyHandDetector(Loader loader, std::function<void(std::string)> log)
    : loader_(std::move(loader)), log_(std::move(log)) {}

std::optional<std::vector<recognition::HandObservation>> LazyHandDetector::detect(
    const recognition::ImageView& image) {
  if (!tried_) {
    tried_ = true;
    std::string error;
    detector_ = loader_(&error);
    if (!detector_ && log_) log_(error.empty() ? std::string("hand models could not be loaded") : error);
  }
  if (!detector_) return std::nullopt;
  return detector_->detect(image);
}

void LazyHandDetector::resetTracking() {
  if (detector_) detector_->resetTracking();
}

}  // namespace gestly::program
