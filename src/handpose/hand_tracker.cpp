/*
 * Finds hands by running the palm model when a search is due and the landmark model on the
 * candidate regions. create checks the output sizes once, so detect can index the outputs
 * directly. In detect, palms must enter candidates_ before the regions from tracked_, because
 * addCandidate lets the later region win. Accepted landmarks then refill tracked_ for the next
 * call, and a failed model run empties it, so the next usable frame begins with a palm search.
 */
#include "handpose/hand_tracker.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <numeric>

#include "handpose/image_sampling.h"

namespace gestly::handpose {

namespace {

constexpr double kSameHandOverlap = 0.5;

// Only the product matters, so {1, 2016, 1} and {2016} both count as 2016 scores. An empty shape
// or a dimension of zero or less yields 0, which matches none of the expected sizes.
std::size_t elementCount(const std::vector<int>& shape) {
  if (shape.empty()) return 0;
  std::size_t n = 1;
  for (int d : shape) {
    if (d <= 0) return 0;
    n *= static_cast<std::size_t>(d);
  }
  return n;
}

bool isImageInput(const std::vector<int>& shape, int size) {
  return shape == std::vector<int>{1, size, size, 3};
}

std::string describe(const std::vector<int>& shape) {
  std::string s = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(shape[i]);
  }
  return s + "]";
}

// Size must be positive as well as finite: landmarks that all coincide would give a region of
// width 0.
bool isFinite(const HandRegion& r) {
  return std::isfinite(r.xCenter) && std::isfinite(r.yCenter) && std::isfinite(r.width) &&
         std::isfinite(r.height) && std::isfinite(r.rotation) && r.width > 0 && r.height > 0;
}

void setError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

}  // namespace

// Takes ownership of both models even on failure, when they are destroyed and nullptr is returned.
// The null check has to precede the first shape query.
std::unique_ptr<HandTracker> HandTracker::create(std::unique_ptr<inference::Model> palm,
                                                 std::unique_ptr<inference::Model> landmark,
                                                 std::string* error, std::size_t maxHands) {
  if (maxHands < 1 || maxHands > kMaxHands) {
    setError(error, "hand tracker follows one or two hands, not " + std::to_string(maxHands));
    return nullptr;
  }
  if (!palm || !landmark) {
    setError(error, "hand tracker needs both models");
    return nullptr;
  }
  if (!isImageInput(palm->inputShape(), kPalmInputSize)) {
    setError(error, "palm model takes " + describe(palm->inputShape()) + ", expected [1,192,192,3]");
    return nullptr;
  }
  const auto palmOutput = [&](std::size_t i) { return elementCount(palm->outputShape(i)); };
  constexpr std::size_t boxes = static_cast<std::size_t>(kPalmAnchorCount) * kPalmValuesPerAnchor;
  constexpr std::size_t scores = kPalmAnchorCount;
  std::size_t boxesOutput = 0;
  // Either output order is accepted, since the sizes tell them apart: 2016 * 18 = 36288 box values
  // against 2016 scores.
  if (palm->outputCount() == 2 && palmOutput(0) == boxes && palmOutput(1) == scores) {
    boxesOutput = 0;
  } else if (palm->outputCount() == 2 && palmOutput(1) == boxes && palmOutput(0) == scores) {
    boxesOutput = 1;
  } else {
    setError(error, "palm model outputs do not match 2016 boxes of 18 values and 2016 scores");
    return nullptr;
  }
  if (!isImageInput(landmark->inputShape(), kLandmarkInputSize)) {
    setError(error, "landmark model takes " + describe(landmark->inputShape()) + ", expected [1,224,224,3]");
    return nullptr;
  }
  const auto lmOutput = [&](std::size_t i) { return elementCount(landmark->outputShape(i)); };
  constexpr std::size_t values = kLandmarkCount * 3;
  // Here the order is fixed, because detect reads landmarks, presence and handedness from outputs
  // 0, 1 and 2. Presence and handedness both hold one value, so size cannot tell them apart.
  if (landmark->outputCount() != 4 || lmOutput(0) != values || lmOutput(1) != 1 || lmOutput(2) != 1 ||
      lmOutput(3) != values) {
    setError(error,
             "landmark model outputs do not match 63 landmarks, presence, handedness, 63 world values");
    return nullptr;
  }
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<HandTracker>(
      new HandTracker(std::move(palm), std::move(landmark), boxesOutput, maxHands));
}

HandTracker::HandTracker(std::unique_ptr<inference::Model> palm, std::unique_ptr<inference::Model> landmark,
                         std::size_t palmBoxesOutput, std::size_t maxHands)
    : palm_(std::move(palm)),
      landmark_(std::move(landmark)),
      palmBoxesOutput_(palmBoxesOutput),
      maxHands_(maxHands),
      anchors_(makePalmAnchors()) {
  decoded_.reserve(kPalmAnchorCount);
  palms_.reserve(kPalmAnchorCount);
  scratch_.reserve(kPalmAnchorCount);
  // Room for the worst case: up to kMaxHands palms plus as many followed regions.
  candidates_.reserve(kMaxHands * 2);
  tracked_.reserve(kMaxHands * 2);
}

// The search counter can stay as it is, because an empty tracked_ forces a palm search on the next
// usable frame anyway.
void HandTracker::resetTracking() {
  tracked_.clear();
  holding_ = false;
}

// A later region replaces every earlier one it overlaps, so a tracked hand wins over the palm found on it.
void HandTracker::addCandidate(const HandRegion& region) {
  // Tested first, so that a broken region cannot erase a good candidate.
  if (!isFinite(region)) return;
  std::erase_if(candidates_,
                [&](const HandRegion& r) { return regionOverlap(r, region) > kSameHandOverlap; });
  candidates_.push_back(region);
}

bool HandTracker::findPalms(const recognition::ImageView& image) {
  letterboxTensor(image, kPalmInputSize, palm_->input().data());
  // Counted before the run, so failed runs are included.
  ++counters_.palmRuns;
  if (!palm_->run()) return false;
  // There are exactly two outputs, so 1 - palmBoxesOutput_ is the index of the scores.
  decodePalms(palm_->output(palmBoxesOutput_), palm_->output(1 - palmBoxesOutput_), anchors_, kPalmMinScore,
              decoded_);
  weightedSuppression(decoded_, kPalmSuppressionIoU, palms_, scratch_);
  const Letterbox box = letterboxFor(image.width, image.height);
  const std::size_t count = std::min(palms_.size(), maxHands_);
  for (std::size_t i = 0; i < count; ++i) {
    // Palms are decoded in the padded square the model saw; the padding must be removed before
    // regionFromPalm, which expects frame coordinates.
    addCandidate(regionFromPalm(removeLetterbox(palms_[i], box), image.width, image.height));
  }
  return true;
}

// nullopt means the frame was unusable or a model failed; an empty vector means the models ran and
// found no hand.
std::optional<std::vector<recognition::HandObservation>> HandTracker::detect(
    const recognition::ImageView& image) {
  if (!isUsable(image)) return std::nullopt;
  // Regions are fractions of the frame, so they mean nothing in a frame of another size.
  if (image.width != trackedWidth_ || image.height != trackedHeight_) tracked_.clear();
  trackedWidth_ = image.width;
  trackedHeight_ = image.height;

  candidates_.clear();
  // Counts on even while no search is allowed, so when one of two hands is lost after a long
  // stretch, the search for another can be due at once. With one hand followed and an interval of
  // 6, a search resets this to 0 and the sixth frame after it searches again.
  ++framesSincePalmSearch_;
  const std::size_t searchInterval = holding_ ? kHoldingPalmSearchInterval : kPalmSearchInterval;
  const bool lookForPalms =
      tracked_.empty() || (tracked_.size() < maxHands_ && framesSincePalmSearch_ >= searchInterval);
  if (lookForPalms) {
    framesSincePalmSearch_ = 0;
    if (!findPalms(image)) {
      tracked_.clear();
      return std::nullopt;
    }
  }
  for (const HandRegion& region : tracked_) addCandidate(region);
  // addCandidate has stored copies, so the list can be refilled below. A hand whose landmarks are
  // rejected is not put back and so is no longer followed.
  tracked_.clear();

  std::vector<recognition::HandObservation> hands;
  if (!candidates_.empty()) hands.reserve(std::min(candidates_.size(), maxHands_));
  for (const HandRegion& region : candidates_) {
    // Palms beside a tracked hand can make more candidates than hands we may report.
    if (hands.size() == maxHands_) break;
    cropTensor(image, region, kLandmarkInputSize, landmark_->input().data());
    ++counters_.landmarkRuns;
    // A failure here also discards the hands already found in this frame.
    if (!landmark_->run()) {
      tracked_.clear();
      return std::nullopt;
    }
    const float presence = landmark_->output(1)[0];
    const float handedness = landmark_->output(2)[0];
    // Written as a negation so that a NaN presence is rejected, as is exactly 0.5.
    if (!(presence > kPresenceThreshold)) continue;
    const std::span<const float> values = landmark_->output(0);
    Landmarks landmarks;
    bool finite = true;
    for (std::size_t i = 0; i < landmarks.size(); ++i) {
      // Each landmark takes three values, of which the first two are x and y in crop pixels: 112 /
      // 224 = 0.5 is the middle of the region.
      const Landmark inCrop{values[i * 3] / kLandmarkInputSize, values[i * 3 + 1] / kLandmarkInputSize};
      landmarks[i] = projectFromRegion(inCrop, region);
      finite = finite && std::isfinite(landmarks[i].x) && std::isfinite(landmarks[i].y);
    }
    // One non-finite coordinate drops the whole hand before it can reach the observation or the
    // next region.
    if (!finite) continue;
    hands.push_back(observationFromLandmarks(landmarks, presence, handedness));
    const HandRegion next = regionFromLandmarks(landmarks, image.width, image.height);
    // The hand is reported even when its next region is unusable; it is just not followed.
    if (isFinite(next)) tracked_.push_back(next);
  }
  return hands;
}

// Only builds the path, without checking that the file exists.
std::filesystem::path palmModelFile(const std::filesystem::path& dir, ModelSize size) {
  return dir / (size == ModelSize::lite ? "palm_detection_lite.tflite" : "palm_detection_full.tflite");
}

std::filesystem::path landmarkModelFile(const std::filesystem::path& dir, ModelSize size) {
  return dir / (size == ModelSize::lite ? "hand_landmark_lite.tflite" : "hand_landmark_full.tflite");
}

}  // namespace gestly::handpose
