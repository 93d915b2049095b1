#include "dispatch/signal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dispatch/clock.h"
#include "dispatch/manual_queue.h"
#include "dispatch/outlet.h"

namespace gestly::dispatch {
namespace {

TEST(Signal, EmitCallsEveryConnectedSlotInOrderUntilItsSubscriptionGoes) {
  Signal<const std::string&, int> signal;
  std::vector<std::string> heard;
  Subscription a =
      signal.connect([&](const std::string& s, int n) { heard.push_back("a" + s + std::to_string(n)); });
  {
    const Subscription b = signal.connect([&](const std::string& s, int) { heard.push_back("b" + s); });
    EXPECT_TRUE(signal.connected());
    signal.notify("x", 1);
  }
  signal.notify("y", 2);  // b has gone with its subscription
  a.reset();
  signal.notify("z", 3);
  EXPECT_FALSE(signal.connected());
  EXPECT_EQ(heard, (std::vector<std::string>{"ax1", "bx", "ay2"}));
}

TEST(Signal, ASlotMayDisconnectItselfOrALaterSlotDuringEmit) {
  Signal<> signal;
  std::vector<std::string> heard;
  Subscription first;
  Subscription second;
  first = signal.connect([&] {
    heard.emplace_back("first");
    first.reset();   // itself: the function stays alive until it returns
    second.reset();  // a slot not yet called this round is not called
  });
  second = signal.connect([&] { heard.emplace_back("second"); });
  const Subscription third = signal.connect([&] { heard.emplace_back("third"); });
  signal.notify();
  signal.notify();
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "third", "third"}));
}

TEST(Signal, ASubscriptionMayOutliveItsSignalAndTheEmitterMayGoDuringEmit) {
  Subscription late;
  {
    Signal<int> signal;
    late = signal.connect([](int) {});
  }
  late.reset();  // the signal is gone: nothing to disconnect, nothing touched

  auto owner = std::make_unique<Signal<>>();
  int calls = 0;
  const Subscription goes = owner->connect([&] {
    ++calls;
    owner.reset();  // the emitting signal is destroyed by its own slot
  });
  const Subscription after = owner->connect([&] { ++calls; });
  owner->notify();
  EXPECT_EQ(calls, 2);  // the round finishes with the slots it started with
}

struct Named {
  virtual ~Named() = default;
  virtual void name(const std::string& what, int times) = 0;
};

TEST(Listeners, EachConnectedListenerIsCalledThroughItsInterfaceUntilItsSubscriptionGoes) {
  struct Recorder final : Named {
    explicit Recorder(std::string name) : me(std::move(name)) {}
    void name(const std::string& what, int times) override {
      heard.push_back(me + " " + what + " " + std::to_string(times));
    }
    std::string me;
    std::vector<std::string> heard;
  };
  Recorder a("a");
  Recorder b("b");
  auto listeners = std::make_unique<Listeners<Named>>();
  Subscription toA = listeners->connect(a);
  Subscription toB = listeners->connect(b);
  EXPECT_TRUE(listeners->connected());
  listeners->notify(&Named::name, "x", 1);
  toB.reset();
  listeners->notify(&Named::name, std::string("y"), 2);
  EXPECT_EQ(a.heard, (std::vector<std::string>{"a x 1", "a y 2"}));
  EXPECT_EQ(b.heard, (std::vector<std::string>{"b x 1"}));
  listeners.reset();
  toA.reset();  // the listeners are gone: nothing to disconnect, nothing touched
}

TEST(Outlet, TasksRunWhileOpenAndNotAfterTheOutletHasGone) {
  ManualClock clock{0.0};
  ManualQueue queue{clock};
  std::vector<std::string> ran;
  auto outlet = std::make_unique<Outlet>(queue);
  outlet->post([&] { ran.emplace_back("now"); });
  outlet->postAfter(1.0, [&] { ran.emplace_back("later"); });
  const WorkItem cancelled = outlet->postAfter(1.0, [&] { ran.emplace_back("cancelled"); });
  cancelled.cancel();
  outlet->postAfter(5.0, [&] { ran.emplace_back("after its owner"); });
  queue.runPending();
  queue.advance(1.0);
  outlet.reset();  // with a task still waiting in the queue
  queue.advance(10.0);
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "later"}));
}

TEST(Outlet, AClosedOutletPostsNothingMore) {
  ManualClock clock{0.0};
  ManualQueue queue{clock};
  Outlet outlet(queue);
  outlet.close();
  int ran = 0;
  outlet.post([&] { ++ran; });
  EXPECT_FALSE(outlet.postAfter(1.0, [&] { ++ran; }).isCancelled());
  EXPECT_EQ(queue.pendingCount(), 0u);
  queue.advance(2.0);
  EXPECT_EQ(ran, 0);
}

TEST(Outlet, WorkersMayPostWhileTheOwnerClosesIt) {
  ManualClock clock{0.0};
  ManualQueue queue{clock};
  auto outlet = std::make_unique<Outlet>(queue);
  int ran = 0;
  std::thread worker([&, raw = outlet.get()] {
    for (int i = 0; i < 1000; ++i) raw->post([&] { ++ran; });
  });
  queue.runPending();
  worker.join();
  queue.runPending();
  EXPECT_EQ(ran, 1000);

  // A worker that outlives the Outlet posts through a sender.
  std::thread late([&, sender = outlet->sender()] {
    for (int i = 0; i < 1000; ++i) sender.post([&] { ++ran; });
  });
  outlet.reset();  // while the worker may still be posting
  late.join();
  queue.runPending();
  EXPECT_EQ(ran, 1000);  // none of the late ones ran: closed before the queue ran them
}

}  // namespace
}  // namespace gestly::dispatch
