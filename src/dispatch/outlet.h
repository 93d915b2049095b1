// Where a piece's work leaves for a queue when the piece may be gone before the work runs: a worker's
// answer on its way to the main queue, a timer the piece set, a retry.
//
// The piece owns its Outlet as a member and posts through it instead of to the queue. When the Outlet is
// destroyed (with its owner) or closed, nothing more is posted and the tasks already posted do nothing
// when they run, so a task may capture `this` without a token that says whether it is still alive.
//
// Work that may itself outlive the owner (a worker thread, a platform callback) carries a Sender instead: a
// copyable handle that posts through the same Outlet and does nothing once it is closed.
//
// post, postAfter and Sender::post may be called from any thread; close and destruction happen on the queue's
// own thread, where the tasks run. The queue must outlive every post, not the tasks' run: a closed Outlet
// never touches it again.
#pragma once

#include <memory>
#include <utility>

#include "dispatch/queue.h"

namespace gestly::dispatch {

class Outlet {
  struct State;

 public:
  class Sender {
   public:
    // As Outlet::post, also after the Outlet has gone.
    void post(Task task) const;

   private:
    friend class Outlet;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  explicit Outlet(Queue& queue);
  ~Outlet();
  Outlet(const Outlet&) = delete;
  Outlet& operator=(const Outlet&) = delete;

  // Runs `task` on the queue, unless the Outlet is closed by then.
  void post(Task task);
  // The same, once `seconds` have passed; the item cancels it. A closed Outlet returns an empty item.
  WorkItem postAfter(double seconds, Task task);
  // Posts nothing more and drops what is still waiting. Called by the destructor.
  void close();
  // `f`, made to do nothing once the Outlet is closed: for a callback that another piece calls on the
  // queue's own thread, where posting again would only add a hop.
  template <typename F>
  [[nodiscard]] auto guard(F f) const {
    return [state = state_, f = std::move(f)](auto&&... args) mutable {
      if (isOpen(*state)) f(std::forward<decltype(args)>(args)...);
    };
  }
  // A handle for work that may outlive the Outlet.
  [[nodiscard]] Sender sender() const { return Sender(state_); }

 private:
  static bool isOpen(const State& state);
  std::shared_ptr<State> state_;
};

}  // namespace gestly::dispatch
