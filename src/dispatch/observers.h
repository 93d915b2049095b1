// One list of observers for a value that lives on the main thread, told after the new value is stored.
//
// The object that owns the value owns the ObserverList and calls notify once the value has changed, so an
// observer that reads the value sees the new one. add returns a token for remove; subscribe returns a
// Subscription that removes the observer when it is destroyed, and may safely outlive the list.
//
// Main thread only: add, remove, notify and Subscription destruction are not synchronised. During notify
// an observer may remove itself or any other observer (a removed observer that has not been told yet is
// not told), add observers (they are told from the next notify on), or call notify again (the nested round
// tells the observers present at that moment). The function being run stays alive until it returns, even
// when it removes itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace gestly::dispatch {

// Removes its observer when destroyed or reset. Move-only; an empty Subscription does nothing.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  // Removes the observer now (if the list still exists); afterwards the Subscription is empty.
  void reset() {
    if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
  }
  [[nodiscard]] explicit operator bool() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

template <typename... Args>
class ObserverList {
 public:
  using Observer = std::function<void(Args...)>;
  using Token = std::uint64_t;

  ObserverList() = default;
  ObserverList(const ObserverList&) = delete;
  ObserverList& operator=(const ObserverList&) = delete;

  // Adds an observer; it is told from the next notify on. Tokens are never reused; 0 is never a token.
  Token add(Observer observer) {
    const Token token = ++state_->lastToken;
    state_->entries.push_back(std::make_shared<Entry>(Entry{token, std::move(observer), true}));
    return token;
  }

  // Removes the observer with this token; unknown or already removed tokens are ignored.
  void remove(Token token) { state_->remove(token); }

  // add, with removal tied to the returned Subscription's lifetime.
  [[nodiscard]] Subscription subscribe(Observer observer) {
    const Token token = add(std::move(observer));
    return Subscription([weak = std::weak_ptr<State>(state_), token] {
      if (auto state = weak.lock()) state->remove(token);
    });
  }

  // Tells every observer present now, in the order they were added. Call after the value is stored.
  void notify(Args... args) {
    // The snapshot keeps each entry (and the function it holds) alive through its call, and the state
    // alive if an observer destroys the list's owner.
    const std::shared_ptr<State> state = state_;
    const std::vector<std::shared_ptr<Entry>> snapshot = state->entries;
    for (const auto& entry : snapshot) {
      if (entry->live && entry->observer) entry->observer(args...);
    }
  }

  [[nodiscard]] std::size_t size() const { return state_->entries.size(); }
  [[nodiscard]] bool empty() const { return state_->entries.empty(); }

 private:
  struct Entry {
    Token token;
    Observer observer;
    bool live;
  };
  struct State {
    std::vector<std::shared_ptr<Entry>> entries;
    Token lastToken = 0;
    void remove(Token token) {
      for (auto it = entries.begin(); it != entries.end(); ++it) {
        if ((*it)->token == token) {
          (*it)->live = false;
          entries.erase(it);
          return;
        }
      }
    }
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace gestly::dispatch
