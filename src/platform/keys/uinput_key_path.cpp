/*
 * Replays strokes through a virtual kernel keyboard, made on the first stroke that yields events
 * and kept until destruction.
 */
#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <vector>

#include "actions/key_codes.h"
#include "platform/keys/key_posting.h"

namespace gestly::platform {
UinputKeyPath::UinputKeyPath(std::filesystem::path device) : device_(std::move(device)) {}

UinputKeyPath::~UinputKeyPath() {
  // The device goes before the descriptor it was created on, which libevdev leaves for the caller
  // to close.
  if (uinput_ != nullptr) libevdev_uinput_destroy(uinput_);
  if (evdev_ != nullptr) libevdev_free(evdev_);
  if (fd_ >= 0) ::close(fd_);
}

bool UinputKeyPath::usable() {
  // Before the device exists this is only a forecast: prepare() can still fail, and post() then
  // drops the stroke.
  return uinput_ != nullptr || ::access(device_.c_str(), W_OK) == 0;
}

bool UinputKeyPath::prepare() {
  if (uinput_ != nullptr) return true;
  const int fd = ::open(device_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  libevdev* dev = libevdev_new();
  libevdev_set_name(dev, "Gestly virtual keyboard");
  libevdev_enable_event_type(dev, EV_KEY);
  // Every key the stored encoding can name, so any recorded stroke can be replayed.
  for (std::uint16_t code = 0; code < 256; ++code) {
    if (const auto linuxCode = actions::linuxKeyCode(code))
      libevdev_enable_event_code(dev, EV_KEY, *linuxCode, nullptr);
  }
  libevdev_uinput* uinput = nullptr;
  if (libevdev_uinput_create_from_device(dev, fd, &uinput) != 0) {
    libevdev_free(dev);
    ::close(fd);
    return false;
  }
  // Members are set only once creation has succeeded, so a failed attempt leaves them empty and
  // the next stroke tries again.
  fd_ = fd;
  evdev_ = dev;
  uinput_ = uinput;
  return true;
}

void UinputKeyPath::post(const settings::KeyStroke& stroke) {
  const std::vector<actions::LinuxKeyEvent> events = actions::linuxKeyEvents(stroke);
  if (events.empty() || !prepare()) return;
  for (const actions::LinuxKeyEvent& event : events) {
    libevdev_uinput_write_event(uinput_, EV_KEY, event.code, event.down ? 1 : 0);
    // A report after each event makes every key change a frame of its own, delivered in order.
    libevdev_uinput_write_event(uinput_, EV_SYN, SYN_REPORT, 0);
  }
}

}  // namespace gestly::platform
