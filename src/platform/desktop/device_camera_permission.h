// The camera "permission" on Linux: there is no prompt, so access counts as refused exactly when video
// devices exist and every one of them fails to open with a permission error. Asked once at start-up; the
// answer comes from a short-lived worker thread.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace gestly::platform {

class DeviceCameraPermission final {
 public:
  // `devices` is the folder holding the video device nodes (video0, video1, ...).
  explicit DeviceCameraPermission(std::filesystem::path devices = "/dev");
  // Calls `answer` once with true (allowed) or false (refused), from a worker thread.
  void request(std::function<void(bool granted)> answer);

 private:
  std::filesystem::path devices_;
};

// The rule itself, on the errno of each attempt to open a device (0 for success).
bool cameraAccessAllowed(const std::vector<int>& openErrors);
// Tries each video device node under `devices` once; returns their errno values (0 for opened).
std::vector<int> probeVideoDevices(const std::filesystem::path& devices);

}  // namespace gestly::platform
