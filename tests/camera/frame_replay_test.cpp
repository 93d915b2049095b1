// The frame analysis replayed on real photos with the real hand-pose engine: the end-to-end path from
// pixels to a fired gesture, as gestly-replay runs it.
#include "camera/frame_replay.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "handpose/hand_tracker.h"
#include "handpose/photos.h"

namespace gestly::camera {
namespace {

using gestly::testing::kOpenCvPhotos;
using gestly::testing::loadPhoto;

// Loads photos, feeds each as a second of video through a fresh AnalysisReplay around the real
// engine, and checks the text lines it writes and its two counts. The frame times are worked out
// from the frame number, not read from a clock, so a slow machine gives the same times as a fast
// one.
const std::set<recognition::Pose> everyPose{recognition::allPoses.begin(), recognition::allPoses.end()};

std::unique_ptr<recognition::HandDetector> engine() {
  std::string error;
  // The ASSERT macros need a function returning void, so a missing model is recorded as a failure
  // here and the null detector is still returned.
  auto detector = handpose::makeHandDetector(handpose::defaultModelsDir(), &error);
  EXPECT_NE(detector, nullptr) << error;
  return detector;
}

struct Replayed {
  std::string lines;
  int analysed = 0;
  int fired = 0;
};

// The photo shown for one second at 30 frames a second.
Replayed showForASecond(const gestly::testing::Photo& photo, std::set<recognition::Pose> poses = everyPose) {
  std::ostringstream out;
  AnalysisReplay replay(engine(), 0.5, std::move(poses), out);
  for (int i = 0; i < 30; ++i) replay.feed(photo.view(), i / 30.0);
  return {out.str(), replay.analysedFrames(), replay.fired()};
}

TEST(FrameReplay, AnUprightOpenPalmShownForASecondFiresOnceAfterHalfASecond) {
  const struct {
    const char* file;
    std::vector<std::string> options;
  } photos[] = {{"Back_Projection_Theory0.jpg", {}},
                {"Back_Projection_Theory2.jpg", {}},
                {"Back_Projection1_Source_Image.jpg", {}}};
  for (const auto& p : photos) {
    std::string error;
    const auto photo = loadPhoto(kOpenCvPhotos / p.file, p.options, &error);
    ASSERT_TRUE(photo) << error;
    const auto result = showForASecond(*photo);
    EXPECT_EQ(result.fired, 1) << p.file << "\n" << result.lines;
    EXPECT_NE(result.lines.find("{\"t\":0.500,\"fire\":\"openPalm\""), std::string::npos) << result.lines;
    // The new pose is confirmed on the next frame of the fast pacing (0.1 s on), then looked at on every
    // other one while it is held and after the fire.
    EXPECT_EQ(result.analysed, 6) << result.lines;
    for (const char* t : {"0.000", "0.100", "0.300", "0.500", "0.700", "0.900"}) {
      EXPECT_NE(result.lines.find(std::string("{\"t\":") + t + ",\"hands\":1"), std::string::npos)
          << t << "\n"
          << result.lines;
    }
  }
}

TEST(FrameReplay, ADisabledPoseIsSeenButNeverFires) {
  const auto photo = loadPhoto(kOpenCvPhotos / "Back_Projection_Theory0.jpg");
  ASSERT_TRUE(photo);
  const auto result = showForASecond(*photo, {recognition::Pose::thumbsUp});
  EXPECT_EQ(result.fired, 0);
  EXPECT_NE(result.lines.find("\"pose\":\"openPalm\""), std::string::npos) << result.lines;
}

TEST(FrameReplay, APhotoWithoutHandsIsAnalysedFourTimesASecondAndFiresNothing) {
  const auto photo = loadPhoto(kOpenCvPhotos / "building.jpg");
  ASSERT_TRUE(photo);
  const auto result = showForASecond(*photo);
  EXPECT_EQ(result.fired, 0);
  // The spacing without hands is 0.25 s. Frame 7 at 0.233 s is too early, so frames 0, 8, 16 and
  // 24 are taken, and the next would be frame 32, after the second is over.
  EXPECT_EQ(result.analysed, 4) << result.lines;
  EXPECT_NE(result.lines.find("{\"t\":0.000,\"hands\":0,\"pose\":null,\"isLeft\":null}"), std::string::npos)
      << result.lines;
}

}  // namespace
}  // namespace gestly::camera
