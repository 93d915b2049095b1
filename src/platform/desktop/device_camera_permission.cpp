#include "platform/desktop/device_camera_permission.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

namespace gestly::platform {

DeviceCameraPermission::DeviceCameraPermission(std::filesystem::path devices)
    : devices_(std::move(devices)) {}

bool cameraAccessAllowed(const std::vector<int>& openErrors) {
  if (openErrors.empty()) return true;  // no device: the watcher reports that, not a refusal
  return !std::all_of(openErrors.begin(), openErrors.end(),
                      [](int error) { return error == EACCES || error == EPERM; });
}

std::vector<int> probeVideoDevices(const std::filesystem::path& devices) {
  std::vector<int> errors;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(devices, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("video", 0) != 0) continue;
    // Opening a V4L2 node does not start capture; it only checks that we may.
    const int fd = ::open(entry.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      errors.push_back(0);
    } else {
      errors.push_back(errno);
    }
  }
  return errors;
}

void DeviceCameraPermission::request(std::function<void(bool granted)> answer) {
  // Opening device nodes may stall on a misbehaving driver: keep it off the main thread.
  std::thread([devices = devices_, answer = std::move(answer)] {
    answer(cameraAccessAllowed(probeVideoDevices(devices)));
  }).detach();
}

}  // namespace gestly::platform
