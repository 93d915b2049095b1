// The main queue of the running program: tasks run on the Qt event loop of the main thread.
//
// Created once on the main thread, after QApplication, and owned by Program; every object that posts to
// the main queue holds a reference to it. async and asyncAfter may be called from any thread. Tasks
// still waiting when the queue is destroyed are dropped.
#pragma once

#include <memory>

#include "dispatch/queue.h"

class QObject;

namespace gestly::app {

class QtMainQueue final : public dispatch::Queue {
 public:
  QtMainQueue();
  ~QtMainQueue() override;
  QtMainQueue(const QtMainQueue&) = delete;
  QtMainQueue& operator=(const QtMainQueue&) = delete;

  void async(dispatch::Task task) override;
  dispatch::WorkItem asyncAfter(double seconds, dispatch::Task task) override;

 private:
  // Lives on the main thread; queued invocations and timers are addressed to it.
  std::unique_ptr<QObject> context_;
};

}  // namespace gestly::app
