/*
 * Drives a LiveStatus directly, with no window around it. Each test sets values through the
 * setters and lets an observer read them back from inside the callback, so a setter that told
 * before it stored would hand over the old value and fail. General observers come from subscribe,
 * practice has its own signal in onPracticeChange, and both last as long as the Subscription they
 * return.
 */
#include "ui/live_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gestly::ui {
namespace {

using Camera = LiveStatus::Camera;

// The two constructor arguments differ in both calls, so swapping accessibility and open at login
// would fail here.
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

TEST(LiveStatus, TellsAfterStoringEvenWhenTheValueIsTheSame) {
  LiveStatus live(false, false);
  std::vector<std::string> seenWhenTold;
  // This observer stays subscribed to the end of the test, so the setters further down append to
  // seenWhenTold too. Its comparison has to come before them.
  const dispatch::Subscription seeing = live.subscribe([&] { seenWhenTold.push_back(live.seeing()); });
  live.setSeeing("a");
  live.setSeeing("a");
  live.setSeeing("b");
  EXPECT_EQ(seenWhenTold, (std::vector<std::string>{"a", "a", "b"}));

  // Every field, each read back by the observer as it is told.
  std::vector<std::string> told;
  dispatch::Subscription all = live.subscribe([&] {
    // The digits are camera kind, accessibility, number of cameras, welcome, open at login and
    // practice. Each setter below changes one of them: after setCamera and setAccessibility the
    // line reads "1 1 0 0 0 0".
    told.push_back(std::to_string(static_cast<int>(live.camera().kind())) + " " +
                   std::to_string(live.accessibility()) + " " + std::to_string(live.cameras().size()) + " " +
                   std::to_string(live.welcome()) + " " + std::to_string(live.openAtLogin()) + " " +
                   std::to_string(live.practice()));
  });
  live.setCamera(Camera::paused());
  live.setAccessibility(true);
  live.setCameras({{"id", "Cam"}});
  live.setWelcome(true);
  live.setOpenAtLogin(true);
  live.setPractice(true);
  EXPECT_EQ(told, (std::vector<std::string>{"1 0 0 0 0 0", "1 1 0 0 0 0", "1 1 1 0 0 0", "1 1 1 1 0 0",
                                            "1 1 1 1 1 0", "1 1 1 1 1 1"}));
  all.reset();
  live.setWelcome(false);
  EXPECT_EQ(told.size(), 6U);
}

TEST(LiveStatus, AnObserverMayOutliveTheLiveStatus) {
  dispatch::Subscription kept;
  {
    LiveStatus live(false, false);
    kept = live.subscribe([] {});
  }
  kept.reset();  // the list is gone: nothing to remove, nothing touched
  EXPECT_FALSE(kept);
}

TEST(LiveStatus, PracticeCallsOnPracticeChangeAfterStoringEveryTime) {
  LiveStatus live(false, false);
  live.setPractice(true);  // no callback set: only stores
  EXPECT_TRUE(live.practice());

  std::vector<bool> seen;
  // Connected after the first setPractice(true), so that call is not in the list. The next one
  // repeats the stored value and is still reported.
  const dispatch::Subscription heard23 =
      live.onPracticeChange.connect([&] { seen.push_back(live.practice()); });
  live.setPractice(true);
  live.setPractice(false);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST(LiveStatus, CameraValuesCompareByCaseAndCameraName) {
  EXPECT_NE(Camera::watching("A"), Camera::watching("B"));
  EXPECT_EQ(Camera::watching("A"), Camera::watching("A"));
  EXPECT_EQ(Camera::paused(), Camera::paused());
  EXPECT_NE(Camera::paused(), Camera::starting());
  // An empty name does not make a watching camera equal to a starting one: the case counts too.
  EXPECT_NE(Camera::watching(""), Camera::starting());
}

}  // namespace
}  // namespace gestly::ui
