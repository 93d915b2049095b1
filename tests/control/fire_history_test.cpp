// The last five fires and their menu lines.
#include "control/fire_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gestly::control {
namespace {

using recognition::Pose;
using settings::ActionKind;

// Gives menuLine a predictable time, 10 becoming "t10", so the expected lines depend on no time
// zone or locale.
std::string clockText(std::int64_t t) {
  return "t" + std::to_string(t);
}

TEST(FireHistory, MenuLinesAndResults) {
  struct Case {
    Fire fire;
    std::string line;
  };
  // The optional flag picks the hand: true is left, false is right, and nullopt drops the hand
  // together with its dot. With no error text the result wording follows the action kind; an error
  // text gets "failed: " in front.
  const std::vector<Case> cases = {
      {{10, Pose::thumbsUp, false, resultText(ActionKind::url, std::nullopt)},
       "t10  \U0001F44D Thumbs Up \u00B7 right hand: opened"},
      {{11, Pose::peace, true, resultText(ActionKind::command, std::nullopt)},
       "t11  \u270C\uFE0F Peace Sign \u00B7 left hand: exit 0"},
      {{12, Pose::horns, std::nullopt, resultText(ActionKind::key, std::nullopt)},
       "t12  \U0001F918 Horns: sent"},
      {{13, Pose::thumbsDown, false, resultText(ActionKind::command, "command failed (exit 3)")},
       "t13  \U0001F44E Thumbs Down \u00B7 right hand: failed: command failed (exit 3)"},
      {{14, Pose::openPalm, true, std::string(kNamedResult)},
       "t14  \u270B Open Palm \u00B7 left hand: named"},
  };
  for (const Case& c : cases) EXPECT_EQ(menuLine(c.fire, clockText), c.line);
}

TEST(FireHistory, KeepsTheNewestFiveNewestFirst) {
  FireHistory history;
  EXPECT_TRUE(history.fires().empty());
  // Seven records into five places push out times 1 and 2. The literal list below also fixes the
  // capacity at five, which the comparison with kCapacity alone would not.
  for (std::int64_t t = 1; t <= 7; ++t) history.record({t, Pose::peace, std::nullopt, "opened"});
  ASSERT_EQ(history.fires().size(), FireHistory::kCapacity);
  std::vector<std::int64_t> times;
  for (const Fire& fire : history.fires()) times.push_back(fire.time);
  EXPECT_EQ(times, (std::vector<std::int64_t>{7, 6, 5, 4, 3}));
}

// A missing hand has a word here, unlike in the menu line, which leaves the hand out.
TEST(FireHistory, HandWords) {
  EXPECT_EQ(handWord(true), "left");
  EXPECT_EQ(handWord(false), "right");
  EXPECT_EQ(handWord(std::nullopt), "unknown");
}

}  // namespace
}  // namespace gestly::control
