// Gestly's hand-pose detector: finds up to two hands in an RGB frame with MediaPipe's palm detector and
// hand-landmark models, and follows them from frame to frame so the palm detector only runs while fewer
// than two hands are being tracked: on every frame while none is, and on one frame in
// kPalmSearchInterval while one is (the followed hand needs only the landmark model), or in
// kHoldingPalmSearchInterval while that hand holds an enabled pose.
//
// Owned by the camera watcher (or a tool such as gestly-replay) and used from one thread at a time, the
// camera queue in the program. It keeps the previous frame's hand regions between calls; every buffer is
// allocated when it is made, so a frame costs no allocation beyond the returned hands.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "handpose/hand_region.h"
#include "handpose/palm_detection.h"
#include "inference/model.h"
#include "recognition/hand_detector.h"

namespace gestly::handpose {

enum class ModelSize { lite, full };

struct ModelChoice {
  ModelSize palm = ModelSize::full;
  ModelSize landmark = ModelSize::lite;
};

// The pair Gestly runs, chosen with bench/handpose_bench.cpp and bench/accuracy.sh: the full palm detector
// finds more of the small hands of people in a room, the webcam's usual view (hands found in HaGRID's
// sample photos as they are and within borders 2, 3 and 5 times as large: full 49 of 112 and 76 of 200,
// lite 42 and 73; with blurred borders instead of grey, all photos: full 129 of 327, lite 122; made harder
// opencv-doc palms: full 32 of 33, lite 29), while the lite one does as well or better on close-up hands
// (HaGRID's gesture tiles at the same four sizes: lite 99 of 104, full 97). Both landmark models read every
// photo alike and the lite one takes half the time. About 59 MB resident; the palm detector's frames are
// the tightest against their budget.
inline constexpr ModelChoice kDefaultModels{ModelSize::full, ModelSize::lite};

// Where the models are: paths::modelsFolder().
std::filesystem::path defaultModelsDir();

// The file of one model in `dir`, e.g. palm_detection_lite.tflite.
std::filesystem::path palmModelFile(const std::filesystem::path& dir, ModelSize size);
std::filesystem::path landmarkModelFile(const std::filesystem::path& dir, ModelSize size);

class HandTracker final : public recognition::HandDetector {
 public:
  static constexpr std::size_t kMaxHands = 2;
  // While a hand is followed and there is room for another, the palm detector looks for the other one on
  // one frame in this many. It is most of a frame's cost, and a hand entering the view is then found
  // within 6 analysed frames: under half a second at the camera's pacing with hands about (0.08 s).
  static constexpr std::size_t kPalmSearchInterval = 6;
  // The same while the followed hand holds an enabled pose (setHolding): the hold is what the user is
  // doing, and the frame analysis then runs fewer frames, whose cost the search would otherwise dominate.
  // A second hand raised meanwhile is found within about 6 s (5 analysed frames a second), or at once
  // when the first lets go of its pose.
  static constexpr std::size_t kHoldingPalmSearchInterval = 30;

  // Checks the models' shapes once (tests hand in scripted models); nullptr with a message in `error` when
  // they do not fit. At most `maxHands` (1 or 2) hands are reported and tracked.
  static std::unique_ptr<HandTracker> create(std::unique_ptr<inference::Model> palm,
                                             std::unique_ptr<inference::Model> landmark, std::string* error,
                                             std::size_t maxHands = kMaxHands);

  std::optional<std::vector<recognition::HandObservation>> detect(
      const recognition::ImageView& image) override;
  void resetTracking() override;
  void setHolding(bool holding) override { holding_ = holding; }

  // How often each model has run since creation, for tests and the benchmark.
  struct Counters {
    std::size_t palmRuns = 0;
    std::size_t landmarkRuns = 0;
  };
  [[nodiscard]] const Counters& counters() const { return counters_; }
  // Hands carried into the next frame.
  [[nodiscard]] std::size_t trackedHands() const { return tracked_.size(); }

 private:
  HandTracker(std::unique_ptr<inference::Model> palm, std::unique_ptr<inference::Model> landmark,
              std::size_t palmBoxesOutput, std::size_t maxHands);
  bool findPalms(const recognition::ImageView& image);
  void addCandidate(const HandRegion& region);

  std::unique_ptr<inference::Model> palm_;
  std::unique_ptr<inference::Model> landmark_;
  std::size_t palmBoxesOutput_;  // which palm output holds the boxes; the other holds the scores
  std::size_t maxHands_;

  std::vector<Anchor> anchors_;
  std::vector<PalmDetection> decoded_;
  std::vector<PalmDetection> palms_;
  std::vector<PalmDetection> scratch_;

  std::vector<HandRegion> candidates_;
  std::vector<HandRegion> tracked_;
  int trackedWidth_ = 0;
  int trackedHeight_ = 0;
  // Frames since the palm detector last ran; starts due, so the first frame with a hand looks at once.
  std::size_t framesSincePalmSearch_ = kPalmSearchInterval;
  bool holding_ = false;
  Counters counters_;
};

// The tracker on the inference engine (XNNPACK, one thread) with the given models from `modelsDir`;
// nullptr and a message in `error` when a model is missing or unusable.
std::unique_ptr<HandTracker> makeHandTracker(const std::filesystem::path& modelsDir, ModelChoice models,
                                             std::string* error,
                                             std::size_t maxHands = HandTracker::kMaxHands);

// The detector the camera watcher runs: the tracker with the default models.
std::unique_ptr<recognition::HandDetector> makeHandDetector(const std::filesystem::path& modelsDir,
                                                            std::string* error);

}  // namespace gestly::handpose
