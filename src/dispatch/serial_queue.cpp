/*
 * Runs posted tasks one at a time on a worker thread. Callers fill a FIFO of ready tasks and a map
 * of delayed ones under one mutex, then wake the worker. The worker moves due entries to the back
 * of the FIFO and runs its front task with the mutex released, so a task may itself post here.
 */
#include "dispatch/serial_queue.h"

#include <pthread.h>

#include <chrono>
#include <future>

namespace gestly::dispatch {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), thread_([this] { run(); }) {
  // Thread names are limited to 15 bytes; the label shows in debuggers and /proc.
  pthread_setname_np(thread_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SerialQueue::async(Task task) {
  {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(task));
  }
  wake_.notify_one();
}

WorkItem SerialQueue::asyncAfter(double seconds, Task task) {
  auto item = WorkItem::make();
  const auto delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds < 0 ? 0 : seconds));
  {
    std::lock_guard lock(mutex_);
    // The sequence number keeps keys distinct; two tasks with an equal deadline would otherwise
    // collide and the map would drop the second.
    delayed_.emplace(Deadline{std::chrono::steady_clock::now() + delay, sequence_++},
                     std::make_pair(std::move(task), item));
  }
  wake_.notify_one();
  return item;
}

void SerialQueue::drain() {
  std::promise<void> done;
  auto finished = done.get_future();
  // Relies on FIFO order. Called from a task of this queue, the wait would never end.
  async([&done] { done.set_value(); });
  finished.wait();
}

void SerialQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Move due delayed tasks behind the ready ones, in deadline order.
    const auto now = std::chrono::steady_clock::now();
    while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
      auto node = delayed_.extract(delayed_.begin());
      // Not a structured binding: clang 14 cannot capture those in a lambda.
      Task task = std::move(node.mapped().first);
      WorkItem item = std::move(node.mapped().second);
      if (!item.isCancelled()) {
        // Cancellation is checked again at run time, because the item may be cancelled while it
        // waits behind other ready tasks.
        ready_.push_back([task = std::move(task), item] {
          if (!item.isCancelled()) task();
        });
      }
    }
    if (!ready_.empty()) {
      Task task = std::move(ready_.front());
      ready_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // destroy captures outside the lock
      lock.lock();
      continue;
    }
    // Tested after ready_ has emptied, so work that a task posts during shutdown still runs.
    if (stopping_) return;
    if (delayed_.empty()) {
      wake_.wait(lock);
    } else {
      wake_.wait_until(lock, delayed_.begin()->first.first);
    }
  }
}

}  // namespace gestly::dispatch
