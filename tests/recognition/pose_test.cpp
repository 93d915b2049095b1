/*
 * Pins the strings tied to each pose and the lookup from a stored raw value back to its pose. The
 * table holds the expected texts, and the first test walks it in step with the program's own pose
 * list.
 */
#include "recognition/pose.h"

#include <gtest/gtest.h>

#include <string>

namespace gestly::recognition {
namespace {

struct PoseRow {
  Pose pose;
  std::string_view raw;
  std::string_view title;
  std::string_view emoji;
  std::string_view detail;
};

// The texts the user sees and the settings file stores; the peace pictogram is two code points.
const PoseRow kRows[] = {
    {Pose::openPalm, "openPalm", "Open Palm", "\xE2\x9C\x8B",
     "All five fingers up and spread, palm to the camera"},
    {Pose::thumbsUp, "thumbsUp", "Thumbs Up", "\xF0\x9F\x91\x8D",
     "A fist with the thumb pointing straight up"},
    {Pose::peace, "peace", "Peace Sign", "\xE2\x9C\x8C\xEF\xB8\x8F",
     "Index and middle finger up in a V, the others folded"},
    {Pose::horns, "horns", "Horns", "\xF0\x9F\xA4\x98",
     "Index and little finger up, the two between them folded"},
    {Pose::thumbsDown, "thumbsDown", "Thumbs Down", "\xF0\x9F\x91\x8E",
     "A fist with the thumb pointing straight down"},
};

TEST(Pose, AllPosesAreTheFiveInDeclaredOrderWithTheirTexts) {
  // Stops the test here on a mismatch, because the loop indexes kRows by position in allPoses and
  // a sixth pose would read past the five rows.
  ASSERT_EQ(allPoses.size(), 5U);
  for (std::size_t i = 0; i < allPoses.size(); ++i) {
    const PoseRow& row = kRows[i];
    SCOPED_TRACE(std::string(row.raw));
    EXPECT_EQ(allPoses[i], row.pose);
    EXPECT_EQ(rawValue(row.pose), row.raw);
    EXPECT_EQ(title(row.pose), row.title);
    EXPECT_EQ(emoji(row.pose), row.emoji);
    EXPECT_EQ(detail(row.pose), row.detail);
    EXPECT_EQ(poseFromRawValue(rawValue(row.pose)), row.pose);
  }
}

TEST(Pose, PeacePictogramNeedsTheVariationSelector) {
  // The sign U+270C and the selector U+FE0F take three UTF-8 bytes each, 3 + 3 = 6; the sign alone
  // is the three-byte string refused below.
  EXPECT_EQ(emoji(Pose::peace).size(), 6U);
  EXPECT_NE(emoji(Pose::peace), "\xE2\x9C\x8C");
}

TEST(Pose, RawValueMatchIsExactAndCaseSensitive) {
  EXPECT_EQ(poseFromRawValue("thumbsDown"), Pose::thumbsDown);
  // Neither case nor surrounding spaces are forgiven, and a title such as "Open Palm" is not a raw
  // value.
  for (const char* text :
       {"ThumbsDown", " thumbsDown", "thumbs Down", "thumbsDown ", "", "Open Palm", "OPENPALM"}) {
    EXPECT_EQ(poseFromRawValue(text), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace gestly::recognition
