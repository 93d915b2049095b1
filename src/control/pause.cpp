#include "control/pause.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace gestly::control {

double SystemWallClock::now() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

Pause::Pause(dispatch::Queue& main, const dispatch::Clock& wall, double recheckSeconds)
    : main_(main), wall_(wall), recheckSeconds_(recheckSeconds) {}

Pause::~Pause() {
  timer_.cancel();
}

void Pause::pauseFor(double seconds) {
  if (!(seconds > 0.0)) return;
  timer_.cancel();
  paused_ = true;
  deadline_ = wall_.now() + seconds;
  schedule();
  changed.notify();
}

void Pause::pauseUntilRestart() {
  timer_.cancel();
  const bool wasSame = paused_ && !deadline_;
  paused_ = true;
  deadline_.reset();
  if (!wasSame) changed.notify();
}

void Pause::resume() {
  if (!paused_) return;
  timer_.cancel();
  paused_ = false;
  deadline_.reset();
  changed.notify();
}

void Pause::check() {
  if (!paused_ || !deadline_) return;
  if (wall_.now() >= *deadline_) {
    resume();
    return;
  }
  // Still early: make sure a timer is pending (a wake may have come before the one we had fired).
  timer_.cancel();
  schedule();
}

std::optional<std::int64_t> Pause::until() const {
  if (!paused_ || !deadline_) return std::nullopt;
  // Rounded up, so a pause never reports an end before the moment it really ends.
  return static_cast<std::int64_t>(std::ceil(*deadline_));
}

std::optional<std::string> Pause::statusText(
    const std::function<std::string(std::int64_t)>& shortTime) const {
  if (!paused_) return std::nullopt;
  if (!deadline_) return std::string("Paused until Gestly restarts");
  return "Paused until " + shortTime(*until());
}

void Pause::schedule() {
  // The delay is monotonic time, which stands still during suspend; never wait longer than the re-check
  // period, so a wake that nobody reports still ends the pause soon after its time.
  const double remaining = std::max(0.0, *deadline_ - wall_.now());
  timer_ = main_.asyncAfter(std::min(remaining, recheckSeconds_), [this] { check(); });
}

}  // namespace gestly::control
