/*
 * Passes each sight on to whoever subscribed through a feed, keeping the subscriber list in a
 * shared state so that a feed or subscription can check whether it still exists before touching
 * it.
 */
#include "app/sight_feed.h"

#include <functional>
#include <utility>

#include "dispatch/observers.h"

namespace gestly::app {

struct SightFeed::State {
  explicit State(dispatch::Signal<>& feedChanged) : changed(feedChanged) {}
  dispatch::ObserverList<const ui::HandFrame&> frames;
  dispatch::Signal<>& changed;  // the SightFeed's, which alone keeps the state alive
};

// The state refers to changed, which is declared before state_ and so is built before it and
// destroyed after it.
SightFeed::SightFeed() : state_(std::make_shared<State>(changed)) {}

ui::HandFeed SightFeed::feed() {
  return [weak = std::weak_ptr<State>(state_)](std::function<void(const ui::HandFrame&)> frame) {
    const std::shared_ptr<State> state = weak.lock();
    if (!state) return dispatch::Subscription();
    const bool first = state->frames.empty();
    const auto token = state->frames.add(std::move(frame));
    // Told after the add, so a listener that asks wanted() already gets true.
    if (first) state->changed.notify();
    return dispatch::Subscription([weak, token] {
      const std::shared_ptr<State> still = weak.lock();
      if (!still) return;
      const bool was = !still->frames.empty();
      still->frames.remove(token);
      if (was && still->frames.empty()) still->changed.notify();
    });
  };
}

void SightFeed::show(const camera::Sight& sight) {
  if (state_->frames.empty()) return;
  state_->frames.notify(ui::HandFrame{sight.hand, sight.aspect});
}

bool SightFeed::wanted() const {
  return !state_->frames.empty();
}

}  // namespace gestly::app
