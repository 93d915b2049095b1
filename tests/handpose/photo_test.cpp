// The engine on real photographs of hands (and of no hands) from Debian's opencv-doc package, decoded
// with ImageMagick at test time so no photo is kept in the repository.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "handpose/hand_tracker.h"
#include "recognition/hand_reader.h"
#include "support.h"

namespace gestly::handpose {
namespace {

using recognition::Chirality;
using recognition::ImageView;
using recognition::Joint;

const std::filesystem::path kPhotos = "/usr/share/doc/opencv-doc/opencv4/html";

struct Photo {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  [[nodiscard]] ImageView view() const {
    return {pixels.data(), width, height, static_cast<std::size_t>(width) * 3};
  }
  [[nodiscard]] Photo mirrored() const {
    Photo m = *this;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) {
          m.pixels[static_cast<std::size_t>((y * width + x) * 3 + c)] =
              pixels[static_cast<std::size_t>((y * width + (width - 1 - x)) * 3 + c)];
        }
      }
    }
    return m;
  }
};

// Decodes a photo to RGB through a binary PPM written by ImageMagick.
Photo loadPhoto(const std::string& name) {
  gestly::testing::TempDir dir;
  const auto ppm = dir / "photo.ppm";
  std::string output;
  const int status =
      gestly::testing::runProgram({"convert", (kPhotos / name).string(), "-strip", "-depth", "8",
                                   "-colorspace", "sRGB", "-type", "TrueColor", ppm.string()},
                                  &output);
  EXPECT_EQ(status, 0) << "cannot decode " << name << ": " << output;
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  Photo photo;
  in >> magic >> photo.width >> photo.height >> maxValue;
  in.get();
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(maxValue, 255);
  photo.pixels.resize(static_cast<std::size_t>(photo.width) * photo.height * 3);
  in.read(reinterpret_cast<char*>(photo.pixels.data()), static_cast<std::streamsize>(photo.pixels.size()));
  EXPECT_TRUE(in) << name;
  return photo;
}

std::filesystem::path modelsDir() {
  const char* dir = std::getenv("GESTLY_MODELS_DIR");
  return dir ? dir : "";
}

std::unique_ptr<HandTracker> makeTracker(ModelChoice models = kDefaultModels) {
  std::string error;
  auto tracker = makeHandTracker(modelsDir(), models, &error);
  EXPECT_TRUE(tracker) << error << " (scripts/install-models puts the models in GESTLY_MODELS_DIR)";
  return tracker;
}

double aspect(const Photo& p) {
  return static_cast<double>(p.width) / p.height;
}

const std::vector<std::string> kUprightOpenPalms{"Back_Projection_Theory0.jpg", "Back_Projection_Theory2.jpg",
                                                 "Back_Projection1_Source_Image.jpg"};

TEST(HandPhotos, UprightOpenPalmsReadAsOpenPalmWithEveryModelPair) {
  for (const ModelChoice models : {kDefaultModels, ModelChoice{ModelSize::lite, ModelSize::lite},
                                   ModelChoice{ModelSize::full, ModelSize::full}}) {
    auto tracker = makeTracker(models);
    ASSERT_TRUE(tracker);
    for (const std::string& name : kUprightOpenPalms) {
      const Photo photo = loadPhoto(name);
      tracker->resetTracking();
      const auto hands = tracker->detect(photo.view());
      ASSERT_TRUE(hands) << name;
      ASSERT_EQ(hands->size(), 1u) << name;
      const auto reading = recognition::HandReader::read(hands->front(), aspect(photo));
      ASSERT_TRUE(reading) << name;
      EXPECT_EQ(reading->pose, recognition::Pose::openPalm) << name;
      // Palm towards the camera, thumb on the image's left: the person's left hand.
      EXPECT_EQ(hands->front().chirality, Chirality::left) << name;
    }
  }
}

TEST(HandPhotos, AMirroredHandIsTheOtherSide) {
  auto tracker = makeTracker();
  ASSERT_TRUE(tracker);
  const Photo photo = loadPhoto("Back_Projection_Theory0.jpg");
  const auto hands = tracker->detect(photo.mirrored().view());
  ASSERT_TRUE(hands && hands->size() == 1);
  EXPECT_EQ(hands->front().chirality, Chirality::right);
  EXPECT_EQ(recognition::HandReader::read(hands->front(), aspect(photo))->pose, recognition::Pose::openPalm);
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
    const auto reading = recognition::HandReader::read(hand, aspect(photo));
    EXPECT_FALSE(reading && reading->pose) << name;
  }
}

TEST(HandPhotos, PhotosWithoutHandsGiveNoHand) {
  auto tracker = makeTracker();
  ASSERT_TRUE(tracker);
  for (const std::string name : {"building.jpg", "orange.jpg", "apple.jpg", "coins.jpg", "graf.png"}) {
    const Photo photo = loadPhoto(name);
    const auto hands = tracker->detect(photo.view());
    ASSERT_TRUE(hands) << name;
    EXPECT_TRUE(hands->empty()) << name;
  }
}

TEST(HandPhotos, ATrackedHandIsFollowedIntoTheNextFrameAsOneHand) {
  auto tracker = makeTracker();
  ASSERT_TRUE(tracker);
  const Photo photo = loadPhoto("Back_Projection_Theory2.jpg");
  const auto first = tracker->detect(photo.view());
  ASSERT_TRUE(first && first->size() == 1);
  EXPECT_EQ(tracker->trackedHands(), 1u);
  for (int frame = 2; frame <= 4; ++frame) {
    const auto next = tracker->detect(photo.view());
    ASSERT_TRUE(next && next->size() == 1) << frame;
    // The palm found again on the tracked hand is merged into it: one landmark run per frame.
    EXPECT_EQ(tracker->counters().landmarkRuns, static_cast<std::size_t>(frame));
    for (std::size_t j = 0; j < recognition::kJointCount; ++j) {
      const auto a = (*first->front().joints)[j];
      const auto b = (*next->front().joints)[j];
      EXPECT_NEAR(a->x, b->x, 0.03) << frame << " joint " << j;
      EXPECT_NEAR(a->y, b->y, 0.03) << frame << " joint " << j;
    }
  }
}

}  // namespace
}  // namespace gestly::handpose
