// gestly-replay as a user runs it: a photo held for a second on the command line.
#include <gtest/gtest.h>

#include "handpose/photos.h"
#include "support.h"

namespace gestly::camera {
namespace {

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ReplayTool, AnOpenPalmPhotoRepeatedForASecondFiresOpenPalmOnce) {
  std::string output;
  const auto photo = (gestly::testing::kOpenCvPhotos / "Back_Projection_Theory0.jpg").string();
  ASSERT_EQ(
      gestly::testing::runProgram({GESTLY_REPLAY_PATH, "--repeat", "30", "--fps", "30", photo}, &output), 0)
      << output;
  EXPECT_EQ(count(output, "\"fire\""), 1) << output;
  EXPECT_EQ(count(output, "{\"t\":0.500,\"fire\":\"openPalm\",\"isLeft\":"), 1) << output;
  EXPECT_EQ(count(output, "\"hands\":1"), 10) << output;
}

TEST(ReplayTool, OnlyEnabledPosesFireAndTheHoldTimeIsHonoured) {
  std::string output;
  const auto photo = (gestly::testing::kOpenCvPhotos / "Back_Projection_Theory0.jpg").string();
  ASSERT_EQ(
      gestly::testing::runProgram(
          {GESTLY_REPLAY_PATH, "--repeat", "30", "--fps", "30", "--poses", "peace,horns", photo}, &output),
      0);
  EXPECT_EQ(count(output, "\"fire\""), 0) << output;
  ASSERT_EQ(gestly::testing::runProgram(
                {GESTLY_REPLAY_PATH, "--repeat", "30", "--fps", "30", "--hold", "0.75", photo}, &output),
            0);
  EXPECT_EQ(count(output, "{\"t\":0.800,\"fire\":\"openPalm\""), 1) << output;
}

TEST(ReplayTool, RejectsRepeatWithoutFps) {
  std::string output;
  EXPECT_EQ(gestly::testing::runProgram({GESTLY_REPLAY_PATH, "--repeat", "3", "photo.jpg"}, &output), 2);
}

}  // namespace
}  // namespace gestly::camera
