// A signal: the one way a long-lived piece tells others that something happened.
//
// The piece that emits owns the Signal; whoever listens holds the Subscription that connect returns, and
// the connection ends when that Subscription is destroyed or reset, whichever of the two goes first: a
// Subscription may outlive its Signal, and a listener never has to be unhooked by hand. Built on
// ObserverList, so it behaves as that does during emit: a slot may disconnect itself or another slot (one
// not yet called is then not called), connect new slots (called from the next emit on) or emit again.
//
// Main thread only, like ObserverList: connect, emit and Subscription destruction are not synchronised.
// A piece that works on another queue posts to the main queue and emits there.
#pragma once

#include <functional>
#include <utility>

#include "dispatch/observers.h"

namespace gestly::dispatch {

template <typename... Args>
class Signal {
 public:
  using Slot = std::function<void(Args...)>;

  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  // Calls `slot` at every emit from now on, until the returned Subscription goes.
  [[nodiscard]] Subscription connect(Slot slot) { return slots_.subscribe(std::move(slot)); }

  // Calls every connected slot, in the order they were connected. (Not `emit`: Qt keeps that word as a
  // macro.)
  void notify(Args... args) { slots_.notify(args...); }

  [[nodiscard]] bool connected() const { return !slots_.empty(); }

 private:
  ObserverList<Args...> slots_;
};

}  // namespace gestly::dispatch
