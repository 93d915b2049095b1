/*
 * Reads the system's monotonic clock and joins seconds and nanoseconds into one double.
 */
#include "dispatch/clock.h"

#include <ctime>

namespace gestly::dispatch {

double MonotonicClock::now() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace gestly::dispatch
