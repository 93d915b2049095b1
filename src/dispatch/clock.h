// Clocks of the recognition path: seconds as a 64-bit float, never going backwards.
//
// The camera watcher, the hold gesture and the HUD's timing take a Clock by injection so that tests can
// step time by hand. MonotonicClock is the real one; ManualClock is for tests and tools that replay media
// time. Both are safe to read from any thread.
#pragma once

#include <atomic>

namespace gestly::dispatch {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since an unspecified epoch; non-decreasing.
  [[nodiscard]] virtual double now() const = 0;
};

// CLOCK_MONOTONIC: does not jump with wall-clock changes; far past 0.25 s whenever the program runs.
class MonotonicClock final : public Clock {
 public:
  [[nodiscard]] double now() const override;
};

// A clock that moves only when told to. Reads and writes are atomic, so a queue thread may read it while
// the test thread advances it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(double start = 0.0) : now_(start) {}
  [[nodiscard]] double now() const override { return now_.load(std::memory_order_acquire); }
  void set(double seconds) { now_.store(seconds, std::memory_order_release); }
  void advance(double seconds) { set(now() + seconds); }

 private:
  std::atomic<double> now_;
};

}  // namespace gestly::dispatch
