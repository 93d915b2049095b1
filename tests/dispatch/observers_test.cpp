#include "dispatch/observers.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gestly::dispatch {
namespace {

// A value owner in the shape the list is meant for: store first, then tell.
struct Owned {
  int value = 0;
  ObserverList<> observers;
  void set(int v) {
    value = v;
    observers.notify();
  }
};

TEST(ObserverList, ObserversSeeTheStoredValueInTheOrderTheyWereAdded) {
  Owned owned;
  std::vector<std::string> seen;
  owned.observers.add([&] { seen.push_back("a" + std::to_string(owned.value)); });
  owned.observers.add([&] { seen.push_back("b" + std::to_string(owned.value)); });
  owned.set(7);
  owned.set(8);
  EXPECT_EQ(seen, (std::vector<std::string>{"a7", "b7", "a8", "b8"}));
}

TEST(ObserverList, PassesArgumentsToEveryObserver) {
  ObserverList<const std::string&, int> list;
  std::vector<std::string> seen;
  list.add([&](const std::string& s, int n) { seen.push_back(s + std::to_string(n)); });
  list.add([&](const std::string& s, int n) { seen.push_back(std::to_string(n) + s); });
  list.notify("x", 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"x1", "1x"}));
}

TEST(ObserverList, RemovedObserversAreNotToldAndUnknownTokensAreIgnored) {
  ObserverList<> list;
  int a = 0;
  int b = 0;
  const auto ta = list.add([&] { ++a; });
  list.add([&] { ++b; });
  EXPECT_NE(ta, 0u);
  list.remove(ta);
  list.remove(ta);
  list.remove(12345);
  list.notify();
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(list.size(), 1u);
}

// Changes made by an observer during a notify: who is told in this round and who in the next.
TEST(ObserverList, ChangesDuringNotifyTakeEffectSafely) {
  ObserverList<> list;
  std::vector<std::string> seen;
  ObserverList<>::Token self = 0;
  ObserverList<>::Token later = 0;
  bool added = false;
  // Removes itself while its own function runs: the captured string must stay valid through the call.
  self = list.add([&, name = std::string("self-removing observer with a long name")] {
    list.remove(self);
    seen.push_back(name);
  });
  // Removes an observer that has not been told yet, and adds one.
  list.add([&] {
    seen.push_back("remover");
    list.remove(later);
    if (!added) {
      added = true;
      list.add([&] { seen.push_back("added"); });
    }
  });
  later = list.add([&] { seen.push_back("later"); });

  list.notify();
  EXPECT_EQ(seen, (std::vector<std::string>{"self-removing observer with a long name", "remover"}));
  seen.clear();
  list.notify();
  EXPECT_EQ(seen, (std::vector<std::string>{"remover", "added"}));
}

TEST(ObserverList, NestedNotifyTellsEveryoneAgain) {
  ObserverList<int> list;
  std::vector<int> seen;
  list.add([&](int depth) {
    seen.push_back(depth);
    if (depth == 0) list.notify(1);
  });
  list.add([&](int depth) { seen.push_back(10 + depth); });
  list.notify(0);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 11, 10}));
}

TEST(Subscription, RemovesItsObserverWhenDestroyedResetOrReplaced) {
  ObserverList<> list;
  int a = 0;
  int b = 0;
  {
    Subscription sub = list.subscribe([&] { ++a; });
    EXPECT_TRUE(sub);
    list.notify();
  }
  list.notify();
  EXPECT_EQ(a, 1);
  EXPECT_TRUE(list.empty());

  Subscription sub = list.subscribe([&] { ++a; });
  Subscription moved = std::move(sub);
  list.notify();
  EXPECT_EQ(a, 2);
  moved = list.subscribe([&] { ++b; });  // the first observer goes with the assignment
  list.notify();
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  moved.reset();
  EXPECT_FALSE(moved);
  list.notify();
  EXPECT_EQ(b, 1);
  EXPECT_TRUE(list.empty());
}

TEST(Subscription, MayOutliveTheListAndMayBeDroppedDuringNotify) {
  Subscription survivor;
  {
    ObserverList<> list;
    survivor = list.subscribe([] {});
  }
  survivor.reset();  // the list is gone: nothing to remove, nothing to touch

  // The owner of both the list and the subscription is destroyed by its own observer.
  struct Owner {
    ObserverList<> list;
    Subscription sub;
  };
  auto owner = std::make_unique<Owner>();
  int after = 0;
  owner->sub = owner->list.subscribe([&] { owner.reset(); });
  owner->list.add([&] { ++after; });
  owner->list.notify();
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(after, 1);  // told: it was present when the round began and was never removed
}

}  // namespace
}  // namespace gestly::dispatch
