// A hand-stepped queue for tests: the stand-in for the main queue when no event loop runs.
//
// Tasks may be posted from any thread; they run only on the thread that calls runPending or advance.
// Delayed tasks are timed against the ManualClock the queue is given, so a test moves time and the queue
// together.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "dispatch/clock.h"
#include "dispatch/queue.h"

namespace gestly::dispatch {

class ManualQueue final : public Queue {
 public:
  // The clock is borrowed and must outlive the queue.
  explicit ManualQueue(ManualClock& clock) : clock_(clock) {}

  void async(Task task) override;
  WorkItem asyncAfter(double seconds, Task task) override;

  // Runs every task that is due now, including those posted while running; returns how many ran.
  int runPending();
  // Moves the clock forward by `seconds`, stopping at each delayed task's deadline to run what is due.
  int advance(double seconds);
  // Tasks waiting, due or not (cancelled ones included until they are reached).
  [[nodiscard]] std::size_t pendingCount() const;

 private:
  using Key = std::pair<double, std::uint64_t>;
  ManualClock& clock_;
  mutable std::mutex mutex_;
  std::map<Key, std::pair<Task, WorkItem>> tasks_;
  std::uint64_t sequence_ = 0;
};

}  // namespace gestly::dispatch
