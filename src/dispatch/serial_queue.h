// A labelled serial queue: one worker thread running tasks in FIFO order ("gestly.camera", "gestly.log").
//
// The queue owns its thread. Destroying the queue runs the tasks already posted with async, drops delayed
// tasks that are not due yet, and joins the thread; it must not be destroyed from its own thread.
// Delayed tasks are timed with the steady clock and run in deadline order, interleaved with async tasks.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "dispatch/queue.h"

namespace gestly::dispatch {

class SerialQueue final : public Queue {
 public:
  explicit SerialQueue(std::string label);
  ~SerialQueue() override;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(Task task) override;
  WorkItem asyncAfter(double seconds, Task task) override;

  [[nodiscard]] const std::string& label() const { return label_; }
  // True when called from a task of this queue.
  [[nodiscard]] bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
  // Blocks until every task posted with async before this call has run. For tests and tools only: the
  // program's main thread never waits for a queue.
  void drain();

 private:
  using Deadline = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;
  void run();

  const std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> ready_;
  std::map<Deadline, std::pair<Task, WorkItem>> delayed_;
  std::uint64_t sequence_ = 0;
  bool stopping_ = false;
  std::thread thread_;  // last: starts after every other member exists
};

}  // namespace gestly::dispatch
