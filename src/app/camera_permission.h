// Whether Gestly may use the camera. Asked once at start-up by the shell.
#pragma once

#include <functional>

namespace gestly::app {

class CameraPermission {
 public:
  virtual ~CameraPermission() = default;
  // Calls `answer` once with true (allowed) or false (refused), on any thread, possibly at once.
  virtual void request(std::function<void(bool granted)> answer) = 0;
};

}  // namespace gestly::app
