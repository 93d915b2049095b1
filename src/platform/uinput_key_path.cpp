/*
 * Posts key strokes through a virtual keyboard made with uinput the first time one is needed.
 * post() calls prepare() for each stroke; prepare() fills the three handles together and only
 * after every step worked, so a non-null uinput_ means the device is ready and later calls return
 * at once.
 */
#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "actions/key_codes.h"
#include "platform/key_posting.h"

namespace gestly::platform {
namespace {

// The order here is the order in which post() presses the modifiers.
constexpr std::array<std::pair<std::uint64_t, unsigned>, 4> kModifierKeys = {{
    {settings::kShiftMask, KEY_LEFTSHIFT},
    {settings::kControlMask, KEY_LEFTCTRL},
    {settings::kOptionMask, KEY_LEFTALT},
    {settings::kCommandMask, KEY_LEFTMETA},
}};

}  // namespace

UinputKeyPath::UinputKeyPath(std::filesystem::path device) : device_(std::move(device)) {}

// The device goes first, since destroying it still needs the open descriptor; libevdev doesn't
// close a descriptor it was given, so that is done here.
UinputKeyPath::~UinputKeyPath() {
  if (uinput_ != nullptr) libevdev_uinput_destroy(uinput_);
  if (evdev_ != nullptr) libevdev_free(evdev_);
  if (fd_ >= 0) ::close(fd_);
}

// Only asks for write permission and makes no device, so prepare() can still fail after a true.
bool UinputKeyPath::usable() {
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
  // Nothing has been stored in the members yet, so a failure leaves the object as it was and the
  // next stroke tries again.
  if (libevdev_uinput_create_from_device(dev, fd, &uinput) != 0) {
    libevdev_free(dev);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  evdev_ = dev;
  uinput_ = uinput;
  return true;
}

void UinputKeyPath::post(const settings::KeyStroke& stroke) {
  const auto key = actions::linuxKeyCode(stroke.keyCode);
  if (!key || !prepare()) return;
  const auto send = [this](unsigned code, int value) {
    libevdev_uinput_write_event(uinput_, EV_KEY, code, value);
    // The report ends the frame, so each press or release reaches readers as an event of its own.
    libevdev_uinput_write_event(uinput_, EV_SYN, SYN_REPORT, 0);
  };
  std::vector<unsigned> pressed;
  for (const auto& [bit, code] : kModifierKeys) {
    if ((stroke.modifiers & bit) == 0) continue;
    send(code, 1);
    pressed.push_back(code);
  }
  send(*key, 1);
  send(*key, 0);
  // Released in reverse: Shift and Control with a key gives Shift down, Control down, key down,
  // key up, Control up, Shift up.
  for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) send(*it, 0);
}

}  // namespace gestly::platform
