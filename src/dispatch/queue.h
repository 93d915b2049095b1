// The queue interface every long-lived object is handed: the main queue, and the labelled serial queues.
//
// Whoever creates a queue owns it; objects that post to it hold a reference and must not outlive it.
// Tasks posted with async run one after another in posting order. asyncAfter returns a WorkItem that
// can cancel the task until it has started.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace gestly::dispatch {

using Task = std::function<void()>;

// Handle on a delayed task. Copies share the same task; cancelling after the task started has no effect.
class WorkItem {
 public:
  WorkItem() = default;
  void cancel() const {
    if (cancelled_) cancelled_->store(true, std::memory_order_release);
  }
  [[nodiscard]] bool isCancelled() const { return cancelled_ && cancelled_->load(std::memory_order_acquire); }

  // Used by queue implementations: a fresh, live item.
  static WorkItem make() {
    WorkItem item;
    item.cancelled_ = std::make_shared<std::atomic<bool>>(false);
    return item;
  }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

class Queue {
 public:
  virtual ~Queue() = default;
  // Runs task later, after every task posted before it. Never runs it inside this call.
  virtual void async(Task task) = 0;
  // Runs task once at least `seconds` have passed, unless the returned item is cancelled first.
  virtual WorkItem asyncAfter(double seconds, Task task) = 0;
};

}  // namespace gestly::dispatch
