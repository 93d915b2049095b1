/*
 * Keeps the texts of all poses in one constant table indexed by the enumerator's value. The
 * accessors hand out views of string literals, so a returned view stays valid for the whole run.
 * The reverse lookup compares against the same table, so both directions agree.
 */
#include "recognition/pose.h"

namespace gestly::recognition {
namespace {

struct PoseTexts {
  std::string_view raw;
  std::string_view title;
  std::string_view emoji;
  std::string_view detail;
};

// Rows must follow the order of the Pose enumerators, since texts() uses the value as an unchecked
// index: Pose::horns is 3 and reads the fourth row.
constexpr std::array<PoseTexts, 5> kTexts{{
    {"openPalm", "Open Palm", "\u270B", "All five fingers up and spread, palm to the camera"},
    {"thumbsUp", "Thumbs Up", "\U0001F44D", "A fist with the thumb pointing straight up"},
    {"peace", "Peace Sign", "\u270C\uFE0F", "Index and middle finger up in a V, the others folded"},
    {"horns", "Horns", "\U0001F918", "Index and little finger up, the two between them folded"},
    {"thumbsDown", "Thumbs Down", "\U0001F44E", "A fist with the thumb pointing straight down"},
}};

const PoseTexts& texts(Pose pose) {
  return kTexts[static_cast<std::size_t>(pose)];
}

}  // namespace

std::string_view rawValue(Pose pose) {
  return texts(pose).raw;
}
std::string_view title(Pose pose) {
  return texts(pose).title;
}
std::string_view emoji(Pose pose) {
  return texts(pose).emoji;
}
std::string_view detail(Pose pose) {
  return texts(pose).detail;
}

std::optional<Pose> poseFromRawValue(std::string_view text) {
  for (Pose pose : allPoses) {
    if (rawValue(pose) == text) return pose;
  }
  return std::nullopt;
}

}  // namespace gestly::recognition
