/*
 * Tests a queue that carries work from any thread to the Qt main thread. The tests post tasks and
 * then wait in spinUntil on the main thread, and it is during that wait that the tasks run. Task
 * and test therefore share plain local variables without locks.
 */
#include "app/qt_main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "qt_app.h"

namespace gestly::app {
namespace {

using testing::qtApp;
using testing::spinUntil;

TEST(QtMainQueue, RunsTasksOnTheMainThreadInPostingOrderFromAnyThread) {
  qtApp();
  QtMainQueue queue;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 250;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> offMain{0};
  int ran = 0;
  const auto mainThread = std::this_thread::get_id();
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        queue.async([&, t, i] {
          // Only this counter is atomic, because it counts tasks that ran on a wrong thread; seen
          // and ran rely on the tasks sharing the main thread.
          if (std::this_thread::get_id() != mainThread) ++offMain;
          seen[static_cast<std::size_t>(t)].push_back(i);
          ++ran;
        });
      }
    });
  }
  for (auto& p : posters) p.join();
  ASSERT_TRUE(spinUntil([&] { return ran == kThreads * kPerThread; }));
  EXPECT_EQ(offMain.load(), 0);
  // Order is checked for one posting thread at a time; how the four threads interleave is left
  // open.
  for (const auto& list : seen) {
    ASSERT_EQ(list.size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(list[static_cast<std::size_t>(i)], i);
  }
}

TEST(QtMainQueue, AsyncNeverRunsInsideTheCall) {
  qtApp();
  QtMainQueue queue;
  bool ran = false;
  queue.async([&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_TRUE(spinUntil([&] { return ran; }));
}

TEST(QtMainQueue, DelayedTasksWaitTheirTimeAndCancelledOnesNeverRun) {
  qtApp();
  QtMainQueue queue;
  // Taken before the task is posted, so the measured wait includes the whole delay and the 80 ms
  // lower bound holds. There is no upper bound, since a busy machine may run the task late.
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration waited{};
  bool cancelledRan = false;
  bool done = false;
  std::thread poster([&] {
    // Due at 10 ms, well before the 80 ms task, so by the time done is set a task that had
    // survived cancel() would have run.
    queue.asyncAfter(0.01, [&] { cancelledRan = true; }).cancel();
    queue.asyncAfter(0.08, [&] {
      waited = std::chrono::steady_clock::now() - start;
      done = true;
    });
  });
  poster.join();
  ASSERT_TRUE(spinUntil([&] { return done; }));
  EXPECT_GE(waited, std::chrono::milliseconds(80));
  EXPECT_FALSE(cancelledRan);
}

TEST(QtMainQueue, PendingTasksAreDroppedWithTheQueue) {
  qtApp();
  bool ran = false;
  {
    QtMainQueue queue;
    queue.async([&] { ran = true; });
  }
  // The marker is posted after the dropped task, so waiting for it gives a surviving task time to
  // show itself.
  QtMainQueue other;
  bool marker = false;
  other.async([&] { marker = true; });
  ASSERT_TRUE(spinUntil([&] { return marker; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace gestly::app
