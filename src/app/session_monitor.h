// Tells the shell when nobody can be looking at the screen (displays asleep, session locked or switched
// away, screen saver on) and when someone can again. Program owns the monitor and lends it to the shell;
// callbacks run on the main thread, once per change: onSlept when the first reason to stop appears,
// onWoke when the last one is gone.
#pragma once

#include "dispatch/signal.h"

namespace gestly::app {

class SessionMonitor {
 public:
  virtual ~SessionMonitor() = default;
  dispatch::Signal<> onSlept;  // displays asleep, screen locked, screen saver on, or session switched away
  dispatch::Signal<> onWoke;   // none of these any more
  // Starts listening; connect before. Never fails: a missing service is ignored.
  virtual void start() = 0;
};

}  // namespace gestly::app
