// The last five fires.
#include "control/fire_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gestly::control {
namespace {

using recognition::Pose;

TEST(FireHistory, KeepsTheNewestFiveNewestFirst) {
  FireHistory history;
  EXPECT_TRUE(history.fires().empty());
  // Seven records are two more than the history holds, so times 1 and 2 must drop out and 7 must
  // come first.
  for (std::int64_t t = 1; t <= 7; ++t)
    history.record({t, Pose::peace, recognition::Side::unknown, "opened"});
  ASSERT_EQ(history.fires().size(), FireHistory::kCapacity);
  std::vector<std::int64_t> times;
  for (const Fire& fire : history.fires()) times.push_back(fire.time);
  EXPECT_EQ(times, (std::vector<std::int64_t>{7, 6, 5, 4, 3}));
}

TEST(FireHistory, AFireIsNamedByThePosesRawValueOrTheOwnGesturesName) {
  // With `own` left unset, the word can only come from the pose.
  Fire fire{1, Pose::thumbsUp, recognition::Side::left, "opened"};
  EXPECT_EQ(gestureWord(fire), "thumbsUp");
  // The pose stays `thumbsUp`, so a result of "thumbsDown" proves that the own gesture's name wins
  // over it.
  fire.own = OwnFire{"own-1", "thumbsDown", ""};  // a name is the user's, even one of the five's words
  EXPECT_EQ(gestureWord(fire), "thumbsDown");
}

}  // namespace
}  // namespace gestly::control
