/*
 * Pins down when LiveStatus tells others about a change. Observers run before the new value is
 * stored and so read the old one, while onPracticeChange runs after storing and reads the new one.
 * Neither is skipped when a setter repeats the current value.
 */
#include "app/live_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gestly::app {
namespace {

using Camera = LiveStatus::Camera;

TEST(LiveStatus, FreshInstanceStartsWithSystemAnswersAndNothingElse) {
  LiveStatus live(true, false);
  EXPECT_EQ(live.camera(), Camera::starting());
  EXPECT_FALSE(live.practice());
  EXPECT_EQ(live.seeing(), "");
  EXPECT_TRUE(live.cameras().empty());
  EXPECT_FALSE(live.welcome());
  EXPECT_TRUE(live.accessibility());
  EXPECT_FALSE(live.openAtLogin());
  EXPECT_TRUE(LiveStatus(false, true).openAtLogin());
}

TEST(LiveStatus, AnnouncesBeforeStoringEvenWhenTheValueIsTheSame) {
  LiveStatus live(false, false);
  std::vector<std::string> seenAtAnnounce;
  // Each entry is the value from before the setter: setting a, a, b records "", a, a.
  live.addObserver([&] { seenAtAnnounce.push_back(live.seeing()); });
  live.setSeeing("a");
  live.setSeeing("a");
  live.setSeeing("b");
  EXPECT_EQ(seenAtAnnounce, (std::vector<std::string>{"", "a", "a"}));

  int calls = 0;
  const int token = live.addObserver([&] { ++calls; });
  live.setCamera(Camera::paused());
  live.setAccessibility(true);
  live.setCameras({{"id", "Cam"}});
  live.setWelcome(true);
  live.setOpenAtLogin(true);
  live.setPractice(true);
  // Six setters, one call each; after removal by token the count stays at 6.
  EXPECT_EQ(calls, 6);
  live.removeObserver(token);
  live.setWelcome(false);
  EXPECT_EQ(calls, 6);
}

TEST(LiveStatus, PracticeCallsOnPracticeChangeAfterStoringEveryTime) {
  LiveStatus live(false, false);
  live.setPractice(true);  // no callback set: only stores
  EXPECT_TRUE(live.practice());

  std::vector<bool> seen;
  live.onPracticeChange = [&] { seen.push_back(live.practice()); };
  // Practice is already true here, yet the callback still runs.
  live.setPractice(true);
  live.setPractice(false);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST(LiveStatus, CameraValuesCompareByCaseAndCameraName) {
  EXPECT_NE(Camera::watching("A"), Camera::watching("B"));
  EXPECT_EQ(Camera::watching("A"), Camera::watching("A"));
  EXPECT_EQ(Camera::paused(), Camera::paused());
  EXPECT_NE(Camera::paused(), Camera::starting());
  // An empty camera name is still the watching case.
  EXPECT_NE(Camera::watching(""), Camera::starting());
}

}  // namespace
}  // namespace gestly::app
