#include "dispatch/outlet.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace gestly::dispatch {

// Shared with every task posted, so a task that runs after the Outlet has gone can still ask.
struct Outlet::State {
  std::mutex mutex;
  Queue* queue;  // null once closed
  std::atomic<bool> open{true};

  explicit State(Queue& q) : queue(&q) {}

  void post(const std::shared_ptr<State>& self, Task task) {
    // Under the lock, so a close on the queue's thread cannot slip between the check and the post.
    const std::lock_guard lock(mutex);
    if (queue != nullptr) queue->async(guarded(self, std::move(task)));
  }

  static Task guarded(const std::shared_ptr<State>& state, Task task) {
    return [state, task = std::move(task)] {
      if (state->open.load(std::memory_order_acquire)) task();
    };
  }
};

Outlet::Outlet(Queue& queue) : state_(std::make_shared<State>(queue)) {}

Outlet::~Outlet() {
  close();
}

void Outlet::post(Task task) {
  state_->post(state_, std::move(task));
}

void Outlet::Sender::post(Task task) const {
  state_->post(state_, std::move(task));
}

WorkItem Outlet::postAfter(double seconds, Task task) {
  const std::lock_guard lock(state_->mutex);
  if (state_->queue == nullptr) return {};
  return state_->queue->asyncAfter(seconds, State::guarded(state_, std::move(task)));
}

bool Outlet::isOpen(const State& state) {
  return state.open.load(std::memory_order_acquire);
}

void Outlet::close() {
  const std::lock_guard lock(state_->mutex);
  state_->queue = nullptr;
  state_->open.store(false, std::memory_order_release);
}

}  // namespace gestly::dispatch
