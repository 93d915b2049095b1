// Tells the shell when the displays go to sleep or the user's session stops being the active one, and
// when they come back. Program owns the monitor and lends it to the shell; callbacks run on the main thread.
// No counting: any wake after any number of sleeps means awake.
#pragma once

#include <functional>

namespace gestly::platform {

class SessionMonitor {
 public:
  virtual ~SessionMonitor() = default;
  std::function<void()> onSlept;  // displays asleep, screen locked, or session switched away
  std::function<void()> onWoke;   // displays awake and the session active again
  // Starts listening; the callbacks must be set before. Never fails: a missing service is ignored.
  virtual void start() = 0;
};

}  // namespace gestly::platform
