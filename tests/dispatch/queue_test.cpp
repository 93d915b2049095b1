/*
 * Exercises a queue that runs tasks on its own thread and one that runs them only when a test
 * steps it. The threaded tests wait through drain, a promise or the queue's destruction before
 * they read results, since tasks write to the test's local variables. The stepped tests need no
 * waiting: the queue moves a manual clock to each deadline, so times and run counts can be
 * compared exactly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "dispatch/manual_queue.h"
#include "dispatch/serial_queue.h"

namespace gestly::dispatch {
namespace {

TEST(SerialQueue, RunsTasksInPostingOrderOnOneThread) {
  // Tasks write both containers without a lock, which holds only while they share one thread and
  // the test reads after the queue has finished.
  std::vector<int> order;
  std::set<std::thread::id> threads;
  {
    SerialQueue queue("test.fifo");
    for (int i = 0; i < 1000; ++i) {
      queue.async([&, i] {
        order.push_back(i);
        threads.insert(std::this_thread::get_id());
      });
    }
    queue.drain();
  }
  ASSERT_EQ(order.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(SerialQueue, PostsFromManyThreadsAllRun) {
  std::atomic<int> count{0};
  SerialQueue queue("test.many");
  std::vector<std::thread> posters;
  for (int t = 0; t < 8; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 500; ++i) queue.async([&] { count.fetch_add(1); });
    });
  }
  // Joining first means all 8 * 500 tasks are posted before drain is called; a drain begun earlier
  // could miss late ones.
  for (auto& t : posters) t.join();
  queue.drain();
  EXPECT_EQ(count.load(), 4000);
}

TEST(SerialQueue, DelayedTasksRunInDeadlineOrderAndCancelledOnesNever) {
  std::mutex mutex;
  std::vector<int> order;
  std::promise<void> gate;
  std::promise<void> done;
  auto finished = done.get_future();
  SerialQueue queue("test.delay");
  // The returned task copies v, because the parameter is gone by the time the queue runs it.
  auto record = [&](int v) {
    return [&, v] {
      std::lock_guard lock(mutex);
      order.push_back(v);
    };
  };
  // The queue is held until the cancel has happened, so the cancelled task is due or not, but never run,
  // however late this thread gets to the cancel.
  queue.async([opened = gate.get_future().share()] { opened.wait_for(std::chrono::seconds(10)); });
  queue.asyncAfter(0.06, record(3));
  auto cancelled = queue.asyncAfter(0.02, record(99));
  queue.asyncAfter(0.04, record(2));
  queue.async(record(1));
  cancelled.cancel();
  EXPECT_TRUE(cancelled.isCancelled());
  // Due after the 0.06 task, so once this has run, 1, 2 and 3 are already recorded.
  queue.asyncAfter(0.08, [&] { done.set_value(); });
  gate.set_value();
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueue, DestructionRunsQueuedTasksAndDropsFutureOnes) {
  std::atomic<int> ran{0};
  {
    SerialQueue queue("test.stop");
    queue.async([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ran += 1;
    });
    queue.async([&] { ran += 10; });
    queue.asyncAfter(60.0, [&] { ran += 100; });
  }
  // Each task adds a different power of ten, so the sum shows which ran: 1 + 10 without the 100
  // that was due in a minute.
  EXPECT_EQ(ran.load(), 11);
}

TEST(SerialQueue, IsCurrentOnlyInsideItsTasks) {
  SerialQueue queue("test.current");
  std::atomic<bool> inside{false};
  queue.async([&] { inside = queue.isCurrent(); });
  queue.drain();
  EXPECT_TRUE(inside.load());
  EXPECT_FALSE(queue.isCurrent());
}

TEST(ManualQueue, RunsOnlyWhenSteppedAndKeepsOrder) {
  ManualClock clock(10.0);
  ManualQueue queue(clock);
  std::vector<int> order;
  queue.asyncAfter(0.5, [&] { order.push_back(3); });
  queue.async([&] { order.push_back(1); });
  queue.async([&] {
    order.push_back(2);
    queue.async([&] { order.push_back(4); });  // posted while running: still runs in this step
  });
  EXPECT_TRUE(order.empty());
  // The count of 3 includes the task posted by a running task, but not the delayed one, due at
  // 10.5.
  EXPECT_EQ(queue.runPending(), 3);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(queue.advance(0.49), 0);
  EXPECT_EQ(queue.advance(0.01), 1);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 4, 3}));
  EXPECT_DOUBLE_EQ(clock.now(), 10.5);
}

TEST(ManualQueue, AdvanceStopsAtEachDeadlineWithTheClockThere) {
  ManualClock clock;
  ManualQueue queue(clock);
  std::vector<double> seen;
  queue.asyncAfter(1.0, [&] { seen.push_back(clock.now()); });
  queue.asyncAfter(0.25, [&] {
    seen.push_back(clock.now());
    // Posted at 0.25 and due at 0.5, still inside the single advance to 2.0, so it must run in
    // that same call, ahead of the task at 1.0.
    queue.asyncAfter(0.25, [&] { seen.push_back(clock.now()); });
  });
  auto item = queue.asyncAfter(0.75, [&] { seen.push_back(-1); });
  item.cancel();
  queue.advance(2.0);
  // Exact comparison works because these quarter-second values have exact binary forms.
  EXPECT_EQ(seen, (std::vector<double>{0.25, 0.5, 1.0}));
  EXPECT_DOUBLE_EQ(clock.now(), 2.0);
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST(MonotonicClock, NeverGoesBackwards) {
  MonotonicClock clock;
  double last = clock.now();
  EXPECT_GT(last, 0.0);
  for (int i = 0; i < 10000; ++i) {
    const double now = clock.now();
    // Equal readings are allowed, as two calls can fall within one clock tick.
    EXPECT_GE(now, last);
    last = now;
  }
}

}  // namespace
}  // namespace gestly::dispatch
