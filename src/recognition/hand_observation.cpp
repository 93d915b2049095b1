/*
 * Gives a joint's text name by using its enum value as a table index.
 */
#include "recognition/hand_observation.h"

namespace gestly::recognition {

std::string_view jointName(Joint joint) {
  // Must keep Joint's order: indexTip has value 8 and finds entry 8.
  static constexpr std::array<std::string_view, kJointCount> kNames{
      "wrist",    "thumbCMC", "thumbMP",   "thumbIP",   "thumbTip",  "indexMCP",  "indexPIP",
      "indexDIP", "indexTip", "middleMCP", "middlePIP", "middleDIP", "middleTip", "ringMCP",
      "ringPIP",  "ringDIP",  "ringTip",   "littleMCP", "littlePIP", "littleDIP", "littleTip"};
  return kNames[static_cast<std::size_t>(joint)];
}

}  // namespace gestly::recognition
