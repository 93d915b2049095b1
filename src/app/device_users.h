// Notices when another program wants the camera Gestly is using, so the shell can step aside for a video
// call, and when that program has let go of it again. Program lends the shell the real watch on the
// camera's device node; the shell's tests use a fake. Main thread only.
#pragma once

#include <string>

#include "dispatch/signal.h"

namespace gestly::app {

class DeviceUsers {
 public:
  virtual ~DeviceUsers() = default;
  dispatch::Signal<> onWanted;  // another program opened the device
  dispatch::Signal<> onFree;    // no other program has held it for the free delay
  // Watches `devicePath` (a symlink such as a by-id path is followed), replacing any earlier watch.
  // False when the node cannot be watched; nothing is reported then.
  virtual bool watch(const std::string& devicePath) = 0;
  // Stops watching; nothing more is reported.
  virtual void stop() = 0;
};

}  // namespace gestly::app
