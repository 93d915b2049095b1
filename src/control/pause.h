// The pause timeline: watching stops for a while (a quarter of an hour, an hour, or until the program is
// started again) and comes back by itself at the time the user was promised.
//
// The deadline is wall-clock time (seconds since the Unix epoch), not monotonic time: a laptop that
// sleeps through the end of a pause must resume when it wakes, and a monotonic timer does not advance
// during suspend. So the deadline is re-checked by a timer that fires at most every `recheckSeconds` of
// monotonic time, and whenever the owner calls check() (on wake from sleep). Nothing here is saved: a
// pause ends with the process.
//
// Owned by the shell; lives on the main queue it is handed. `changed` is emitted on that queue, after the new
// state is visible, and is where the shell re-applies the camera configuration and refreshes its texts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dispatch/clock.h"
#include "dispatch/queue.h"
#include "dispatch/signal.h"

namespace gestly::control {

// Wall-clock time as seconds since the Unix epoch. Unlike the other clocks it may jump (suspend, a clock
// set by hand or by NTP): callers compare with it, never measure intervals with it.
class SystemWallClock final : public dispatch::Clock {
 public:
  [[nodiscard]] double now() const override;
};

class Pause {
 public:
  // Both borrowed; they must outlive the pause. `wall` gives seconds since the Unix epoch.
  Pause(dispatch::Queue& main, const dispatch::Clock& wall, double recheckSeconds = 30.0);
  ~Pause();
  Pause(const Pause&) = delete;
  Pause& operator=(const Pause&) = delete;

  // Emitted after every change of paused() or until(), never inside the constructor or destructor.
  dispatch::Signal<> changed;

  // Pauses for `seconds` from now (above zero), replacing any pause under way.
  void pauseFor(double seconds);
  // Pauses until the program starts again: no timer, only resume() ends it.
  void pauseUntilRestart();
  // Ends the pause now; nothing happens when not paused.
  void resume();
  // Ends the pause if its time has come. Cheap; call it on wake from sleep.
  void check();

  [[nodiscard]] bool paused() const { return paused_; }
  // The wall-clock second at which a timed pause ends; absent when not paused or paused until restart.
  [[nodiscard]] std::optional<std::int64_t> until() const;

  // "Paused until 14:30" (the time from `shortTime`, given the deadline in Unix seconds), "Paused until
  // Gestly restarts", or absent when not paused.
  [[nodiscard]] std::optional<std::string> statusText(
      const std::function<std::string(std::int64_t)>& shortTime) const;

 private:
  void schedule();

  dispatch::Queue& main_;
  const dispatch::Clock& wall_;
  double recheckSeconds_;
  bool paused_ = false;
  std::optional<double> deadline_;
  dispatch::WorkItem timer_;
};

}  // namespace gestly::control
