#include "scripted_detector.h"

#include <gtest/gtest.h>

#include "recognition/hand_reader.h"

namespace gestly::testing {
namespace {

using recognition::Pose;
using recognition::Side;

TEST(ScriptedDetector, BuildsHandsTheReaderReadsAsTheChosenPose) {
  for (const double aspect : {4.0 / 3.0, 1.0, 9.0 / 16.0}) {
    for (const std::optional<Pose> pose :
         {std::optional<Pose>{}, std::optional{Pose::openPalm}, std::optional{Pose::thumbsUp},
          std::optional{Pose::peace}, std::optional{Pose::horns}, std::optional{Pose::thumbsDown}}) {
      const HandPlacement at{0.4, 0.25, 0.12, aspect, Side::left, 0.9f};
      const auto reading = recognition::HandReader::read(scriptedHand(pose, at), aspect);
      ASSERT_TRUE(reading) << aspect;
      EXPECT_EQ(reading->pose, pose) << aspect << " " << (pose ? recognition::rawValue(*pose) : "none");
      EXPECT_EQ(reading->side, recognition::Side::left);
      // The reader measures x in units of the frame's height: at 4:3, 0.4 becomes 0.533, while y
      // stays 0.25.
      EXPECT_NEAR(reading->wrist.x, 0.4 * aspect, 1e-9);
      EXPECT_NEAR(reading->wrist.y, 0.25, 1e-9);
      EXPECT_NEAR(reading->palm, 0.12, 1e-9);
    }
  }
}

TEST(ScriptedDetector, AnswersFramesInScriptOrderThenTheFinalOutcome) {
  ScriptedDetector detector;
  detector.pushHands({scriptedHand(Pose::peace), scriptedHand(std::nullopt)});
  detector.pushFailure();
  detector.pushHands({});
  std::vector<std::uint8_t> pixels(4 * 3 * 3);
  // Four RGB pixels make a row of 12 bytes.
  const recognition::ImageView frame{pixels.data(), 4, 3, 12};
  auto first = detector.detect(frame);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 2u);
  EXPECT_FALSE(detector.detect(frame));
  const auto empty = detector.detect(frame);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(detector.pending(), 0u);
  // Out of script: no hands, or whatever the test chose.
  EXPECT_TRUE(detector.detect(frame)->empty());
  detector.setWhenDone(std::nullopt);
  EXPECT_FALSE(detector.detect(frame));
  detector.resetTracking();
  // Three scripted calls and two beyond the script; the failed ones count too.
  EXPECT_EQ(detector.calls(), 5u);
  EXPECT_EQ(detector.resets(), 1u);
  EXPECT_EQ(detector.lastSize(), std::make_pair(4, 3));
}

}  // namespace
}  // namespace gestly::testing
