// A signal: the one way a long-lived piece tells others that something happened.
//
// The piece that emits owns the Signal; whoever listens holds the Subscription that connect returns, and
// the connection ends when that Subscription is destroyed or reset, whichever of the two goes first: a
// Subscription may outlive its Signal, and a listener never has to be unhooked by hand. Built on
// ObserverList, so it behaves as that does during emit: a slot may disconnect itself or another slot (one
// not yet called is then not called), connect new slots (called from the next emit on) or emit again.
//
// Listeners<Interface> is the same for news that comes as several calls of one interface (a menu's
// commands): the listener connects itself and is called through the interface until its Subscription goes.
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

template <typename Interface>
class Listeners {
 public:
  Listeners() = default;
  Listeners(const Listeners&) = delete;
  Listeners& operator=(const Listeners&) = delete;

  // Calls `listener` at every notify from now on, until the returned Subscription goes.
  [[nodiscard]] Subscription connect(Interface& listener) {
    return calls_.subscribe([&listener](const Call& call) { call(listener); });
  }

  // Calls `method` with `args` on every connected listener, in the order they were connected.
  template <typename... Params, typename... Args>
  void notify(void (Interface::*method)(Params...), const Args&... args) {
    calls_.notify([&](Interface& listener) { (listener.*method)(args...); });
  }

  [[nodiscard]] bool connected() const { return !calls_.empty(); }

 private:
  using Call = std::function<void(Interface&)>;
  ObserverList<const Call&> calls_;
};

}  // namespace gestly::dispatch
