// The engine with the real models on real photographs of hands and of no hands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "handpose/hand_tracker.h"
#include "handpose/image_sampling.h"
#include "photos.h"
#include "recognition/hand_reader.h"

namespace gestly::handpose {
namespace {

using recognition::ImageView;
using recognition::Joint;
using recognition::Side;

using gestly::testing::Photo;

// A decode failure marks the test as failed but does not end it: the caller gets a Photo of zero
// width and height with no pixels. ASSERT_TRUE could not stand here, because it returns without a
// value and this function must return one.
Photo loadPhoto(const std::string& name) {
  std::string error;
  auto photo = gestly::testing::loadPhoto(gestly::testing::kOpenCvPhotos / name, {}, &error);
  EXPECT_TRUE(photo) << error;
  return photo ? std::move(*photo) : Photo{};
}

// getenv gives null when the variable is unset, and a path must not be built from a null pointer.
// An empty path is returned instead, so the failure appears later in makeTracker, together with
// its hint on installing the models.
std::filesystem::path modelsDir() {
  const char* dir = std::getenv("GESTLY_MODELS_DIR");
  return dir ? dir : "";
}

// Returns null after recording the failure, so a test has to assert the pointer before its first
// detect call.
std::unique_ptr<HandTracker> makeTracker(ModelChoice models = kDefaultModels) {
  std::string error;
  auto tracker = makeHandTracker(modelsDir(), models, &error);
  EXPECT_TRUE(tracker) << error << " (scripts/install-models puts the models in GESTLY_MODELS_DIR)";
  return tracker;
}

const std::vector<std::string> kUprightOpenPalms{"Back_Projection_Theory0.jpg", "Back_Projection_Theory2.jpg",
                                                 "Back_Projection1_Source_Image.jpg"};

TEST(HandPhotos, UprightOpenPalmsReadAsOpenPalmWithEveryModelPair) {
  // Each pair gets a tracker of its own, which then serves all three photos, so the models are
  // loaded once per pair and not once per photo.
  for (const ModelChoice models : {kDefaultModels, ModelChoice{ModelSize::lite, ModelSize::lite},
                                   ModelChoice{ModelSize::full, ModelSize::full}}) {
    auto tracker = makeTracker(models);
    ASSERT_TRUE(tracker);
    for (const std::string& name : kUprightOpenPalms) {
      const Photo photo = loadPhoto(name);
      // The tracker carries the hand it follows from one detect call to the next. The photos are
      // unrelated, so it has to forget the hand of the previous one; otherwise the search would
      // start from where that hand was.
      tracker->resetTracking();
      const auto hands = tracker->detect(photo.view());
      // An absent result means that detection failed, while an empty list means that it ran and
      // found nothing. The two are asserted apart so that a failure is not mistaken for a missed
      // hand.
      ASSERT_TRUE(hands) << name;
      ASSERT_EQ(hands->size(), 1u) << name;
      // Joint positions are fractions of the frame's width and height, so the reader needs the
      // aspect ratio to measure x and y on one scale.
      const auto reading = recognition::HandReader::read(hands->front(), photo.aspect());
      ASSERT_TRUE(reading) << name;
      EXPECT_EQ(reading->pose, recognition::Pose::openPalm) << name;
      // Palm towards the camera, thumb on the image's left: the person's left hand.
      EXPECT_EQ(hands->front().chirality, Side::left) << name;
    }
  }
}

// Flipping the columns turns a left hand into a right one and leaves the pose alone. Width and
// height do not change, so the aspect of the unflipped photo still holds for the mirrored one.
TEST(HandPhotos, AMirroredHandIsTheOtherSide) {
  auto tracker = makeTracker();
  ASSERT_TRUE(tracker);
  const Photo photo = loadPhoto("Back_Projection_Theory0.jpg");
  const auto hands = tracker->detect(photo.mirrored().view());
  ASSERT_TRUE(hands && hands->size() == 1);
  EXPECT_EQ(hands->front().chirality, Side::right);
  EXPECT_EQ(recognition::HandReader::read(hands->front(), photo.aspect())->pose, recognition::Pose::openPalm);
}

// Both hands reach in from the left edge, wrist outside the frame: found, but giving no pose.
TEST(HandPhotos, SidewaysHandsAreFoundButShowNoPose) {
  auto tracker = makeTracker();
  ASSERT_TRUE(tracker);
  for (const std::string name : {"handSrc.jpg", "handDst.jpg"}) {
    const Photo photo = loadPhoto(name);
    tracker->resetTracking();
    const auto hands = tracker->detect(photo.view());
    ASSERT_TRUE(hands) << name;
    ASSERT_EQ(hands->size(), 1u) << name;
    const auto& hand = hands->front();
    // Fingers point to the right of the frame.
    EXPECT_GT(hand.joint(Joint::middleTip)->x, hand.joint(Joint::wrist)->x + 0.2) << name;
    // The check passes in two cases: the reader gives no reading at all, or it gives one without a
    // pose. Only a reading that names a pose fails.
    const auto reading = recognition::HandReader::read(hand, photo.aspect());
    EXPECT_FALSE(reading && reading->pose) << name;
  }
}

TEST(HandPhotos, PhotosWithoutHandsGiveNoHand) {
  auto tracker = makeTracker();
  ASSERT_TRUE(tracker);
  for (const std::string name : {"building.jpg", "orange.jpg", "apple.jpg", "coins.jpg", "graf.png"}) {
    const Photo photo = loadPhoto(name);
    // No reset is needed between these photos: each must give an empty list, so there is no hand
    // to carry over into the next.
    const auto hands = tracker->detect(photo.view());
    ASSERT_TRUE(hands) << name;
    EXPECT_TRUE(hands->empty()) << name;
  }
}

TEST(HandPhotos, TwoHandsAreFoundThenFollowedWithoutThePalmDetector) {
  auto tracker = makeTracker();
  ASSERT_TRUE(tracker);
  // A left hand beside the mirror image of another left hand, which is a right hand.
  std::string error;
  // The parentheses limit -flop to the second photo. Both are then brought to 200 pixels high,
  // since +append would otherwise join pictures of unequal height, and set side by side. The last
  // resize has no "!", so it fits the result within 640x480 and keeps its proportions.
  const auto photo = gestly::testing::loadPhoto(
      gestly::testing::kOpenCvPhotos / "Back_Projection_Theory2.jpg",
      {"(", (gestly::testing::kOpenCvPhotos / "Back_Projection1_Source_Image.jpg").string(), "-flop", ")",
       "-resize", "x200", "+append", "-resize", "640x480"},
      &error);
  ASSERT_TRUE(photo) << error;
  for (int frame = 1; frame <= 3; ++frame) {
    const auto hands = tracker->detect(photo->view());
    ASSERT_TRUE(hands && hands->size() == 2) << frame;
    // The order in which the hands are listed is not part of the contract, so the sides are
    // compared as a multiset. Two left hands would still fail, because both entries are kept.
    std::multiset<Side> sides{hands->at(0).chirality, hands->at(1).chirality};
    EXPECT_EQ(sides, (std::multiset<Side>{Side::left, Side::right})) << frame;
    for (const auto& hand : *hands) {
      EXPECT_EQ(recognition::HandReader::read(hand, photo->aspect())->pose, recognition::Pose::openPalm)
          << frame;
    }
  }
  // Only the first frame needs the palm detector. The landmark model runs once per hand on each
  // frame: 3 frames x 2 hands = 6 runs.
  EXPECT_EQ(tracker->counters().palmRuns, 1u);
  EXPECT_EQ(tracker->counters().landmarkRuns, 6u);
}

TEST(HandPhotos, ATrackedHandIsFollowedIntoTheNextFrameAsOneHand) {
  auto tracker = makeTracker();
  ASSERT_TRUE(tracker);
  const Photo photo = loadPhoto("Back_Projection_Theory2.jpg");
  const auto first = tracker->detect(photo.view());
  ASSERT_TRUE(first && first->size() == 1);
  EXPECT_EQ(tracker->trackedHands(), 1u);
  // Long enough for the palm detector to look for a second hand twice while the first is followed.
  const int frames = 2 * static_cast<int>(HandTracker::kPalmSearchInterval) + 1;
  // Counting starts at 2 because the detect call above was frame 1, which keeps the frame number
  // equal to the expected total of landmark runs.
  for (int frame = 2; frame <= frames; ++frame) {
    const auto next = tracker->detect(photo.view());
    ASSERT_TRUE(next && next->size() == 1) << frame;
    // The palm found again on the tracked hand is merged into it: one landmark run per frame.
    EXPECT_EQ(tracker->counters().landmarkRuns, static_cast<std::size_t>(frame));
    // Each frame is compared with the first and not with the one before, so a small drift that
    // adds up over the frames would show. The tolerance is a fraction of the frame: 0.03 of a
    // photo 200 pixels wide is 6 pixels.
    for (std::size_t j = 0; j < recognition::kJointCount; ++j) {
      const auto a = (*first->front().joints)[j];
      const auto b = (*next->front().joints)[j];
      EXPECT_NEAR(a->x, b->x, 0.03) << frame << " joint " << j;
      EXPECT_NEAR(a->y, b->y, 0.03) << frame << " joint " << j;
    }
  }
  // One run finds the hand on the first frame, and two more look for a second hand while the first
  // is followed.
  EXPECT_EQ(tracker->counters().palmRuns, 3u);
}

}  // namespace
}  // namespace gestly::handpose

namespace gestly::handpose {
namespace {

// The models' inputs made from the photos on each instruction set: the letterbox bit for bit, the crops
// (hand-sized, turned, across an edge) to the float rounding their positions allow (see
// image_sampling_test.cpp).
TEST(HandPhotos, EveryInstructionSetGivesTheModelsTheSameInputs) {
  // The last number is the rotation: none for the first region, then a turn each way. The third
  // lies close to a corner, so part of its crop falls outside the picture.
  const std::vector<HandRegion> regions{
      {0.5, 0.5, 0.6, 0.6, 0.0}, {0.45, 0.55, 0.5, 0.5, 0.6}, {0.1, 0.9, 0.7, 0.7, -2.4}};
  for (const std::string name :
       {"Back_Projection_Theory0.jpg", "Back_Projection1_Source_Image.jpg", "handSrc.jpg", "building.jpg"}) {
    const Photo photo = loadPhoto(name);
    // Both buffers serve the letterbox and the crops, so they take the larger size. The letterbox
    // fills only the first 192 x 192 x 3 = 110592 floats.
    std::vector<float> portable(kLandmarkInputSize * kLandmarkInputSize * 3);
    std::vector<float> vector(portable.size());
    for (const SamplingIsa isa : kAllSamplingIsas) {
      // Comparing the portable code with itself would prove nothing, and code for an instruction
      // set the processor lacks cannot be run.
      if (isa == SamplingIsa::portable || !runsSamplingIsa(isa)) continue;
      // The portable letterbox is made anew for each instruction set because the crops below
      // overwrite the same buffer.
      letterboxTensor(photo.view(), 192, portable.data(), SamplingIsa::portable);
      letterboxTensor(photo.view(), 192, vector.data(), isa);
      // Only the letterbox's own part is compared; what lies behind it is left over from earlier
      // crops.
      EXPECT_TRUE(std::equal(portable.begin(), portable.begin() + 192 * 192 * 3, vector.begin()))
          << name << " " << samplingIsaName(isa);
      for (const HandRegion& region : regions) {
        cropTensor(photo.view(), region, kLandmarkInputSize, portable.data(), SamplingIsa::portable);
        cropTensor(photo.view(), region, kLandmarkInputSize, vector.data(), isa);
        float worst = 0;
        for (std::size_t i = 0; i < portable.size(); ++i)
          worst = std::max(worst, std::fabs(portable[i] - vector[i]));
        EXPECT_LE(worst, 1e-6f) << name << " " << samplingIsaName(isa) << " turned " << region.rotation;
      }
    }
  }
}

// The stages share one temporary folder and build on each other: first it is empty, then it holds
// a model of the wrong shape, then a broken one. Their order matters, since each changes the files
// the next one starts from.
TEST(HandDetectorFactory, LoadsTheDefaultPairAndNamesAMissingOrBrokenModel) {
  std::string error;
  EXPECT_TRUE(makeHandDetector(modelsDir(), &error)) << error;

  gestly::testing::TempDir dir;
  EXPECT_FALSE(makeHandDetector(dir.path(), &error));
  EXPECT_NE(error.find("cannot load model"), std::string::npos) << error;
  EXPECT_NE(error.find(palmModelFile(dir.path(), kDefaultModels.palm).string()), std::string::npos) << error;

  // A landmark model where the palm detector should be: readable, but the wrong shape.
  std::filesystem::copy_file(landmarkModelFile(modelsDir(), ModelSize::lite),
                             palmModelFile(dir.path(), kDefaultModels.palm));
  // The landmark file is put in place as well, so that the palm model is the only thing left to
  // complain about.
  std::filesystem::copy_file(landmarkModelFile(modelsDir(), ModelSize::lite),
                             landmarkModelFile(dir.path(), kDefaultModels.landmark));
  // The text of the previous stage is removed, so that an old message cannot satisfy the search
  // below.
  error.clear();
  EXPECT_FALSE(makeHandDetector(dir.path(), &error));
  EXPECT_NE(error.find("palm model takes [1,224,224,3]"), std::string::npos) << error;

  gestly::testing::writeFile(palmModelFile(dir.path(), kDefaultModels.palm), "TFL3 but not really");
  error.clear();
  EXPECT_FALSE(makeHandDetector(dir.path(), &error));
  EXPECT_NE(error.find("cannot load model"), std::string::npos) << error;
}

}  // namespace
}  // namespace gestly::handpose
