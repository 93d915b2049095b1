/*
 * Runs posted tasks on the calling thread from a map sorted by due time, then posting number.
 * Async tasks are keyed at minus infinity, so they come before delayed ones.
 */
#include "dispatch/manual_queue.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace gestly::dispatch {

void ManualQueue::async(Task task) {
  std::lock_guard lock(mutex_);
  // async tasks are due at once but keep their order behind everything already due.
  tasks_.emplace(Key{-std::numeric_limits<double>::infinity(), sequence_++},
                 std::make_pair(std::move(task), WorkItem{}));
}

WorkItem ManualQueue::asyncAfter(double seconds, Task task) {
  auto item = WorkItem::make();
  std::lock_guard lock(mutex_);
  tasks_.emplace(Key{clock_.now() + (seconds < 0 ? 0 : seconds), sequence_++},
                 std::make_pair(std::move(task), item));
  return item;
}

int ManualQueue::runPending() {
  int ran = 0;
  for (;;) {
    Task task;
    WorkItem item;
    {
      std::lock_guard lock(mutex_);
      auto first = tasks_.begin();
      if (first == tasks_.end() || first->first.first > clock_.now()) return ran;
      // Taken out under the lock but run after it is released, so a task may itself post to this
      // queue.
      std::tie(task, item) = std::move(first->second);
      tasks_.erase(first);
    }
    if (item.isCancelled()) continue;
    task();
    ++ran;
  }
}

int ManualQueue::advance(double seconds) {
  const double end = clock_.now() + seconds;
  int ran = runPending();
  for (;;) {
    double next = end;
    {
      std::lock_guard lock(mutex_);
      // The lower bound stops an async task's minus infinity from turning the clock back. With a
      // task due at 2, advancing from 0 by 5 stops at 2, then 5.
      if (!tasks_.empty()) next = std::min(end, std::max(clock_.now(), tasks_.begin()->first.first));
    }
    clock_.set(next);
    ran += runPending();
    if (next >= end) return ran;
  }
}

std::size_t ManualQueue::pendingCount() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

}  // namespace gestly::dispatch
