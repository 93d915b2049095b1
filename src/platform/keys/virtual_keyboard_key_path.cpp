#include "platform/keys/virtual_keyboard_key_path.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "actions/key_codes.h"
#include "platform/wayland/wayland_connection.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace gestly::platform::wayland {
namespace {

// XKB numbers keys as the kernel does, plus 8.
constexpr std::uint32_t kXkbKeycodeOffset = 8;
constexpr std::uint32_t kReleased = 0;  // wl_keyboard key states
constexpr std::uint32_t kPressed = 1;

struct StrokeModifier {
  std::uint64_t bit;
  std::uint32_t linuxCode;
  const char* xkbName;
};
constexpr std::array<StrokeModifier, 4> kStrokeModifiers = {{
    {settings::kShiftMask, KEY_LEFTSHIFT, XKB_MOD_NAME_SHIFT},
    {settings::kControlMask, KEY_LEFTCTRL, XKB_MOD_NAME_CTRL},
    {settings::kOptionMask, KEY_LEFTALT, XKB_MOD_NAME_ALT},
    {settings::kCommandMask, KEY_LEFTMETA, XKB_MOD_NAME_LOGO},
}};

std::uint32_t milliseconds() {
  using namespace std::chrono;
  return std::uint32_t(
      duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The keymap text in a sealed memory file, as the protocol hands keymaps over; -1 when it cannot be made.
int keymapFile(const std::string& text) {
  const int fd = ::memfd_create("gestly-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  // The compositor maps the file and reads it as a string, terminating zero included.
  const std::size_t size = text.size() + 1;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, text.c_str() + written, size - written);
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    written += std::size_t(n);
  }
  ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return fd;
}

}  // namespace

void XkbUnref::operator()(xkb_context* context) const noexcept {
  xkb_context_unref(context);
}
void XkbUnref::operator()(xkb_keymap* keymap) const noexcept {
  xkb_keymap_unref(keymap);
}

VirtualKeyboardKeyPath::VirtualKeyboardKeyPath(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)) {
  if (connection_->keyboardManager() == nullptr || connection_->seat() == nullptr) return;
  context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  if (context_ == nullptr) return;
  // Null names take the XKB_DEFAULT_RULES/MODEL/LAYOUT/VARIANT/OPTIONS variables, else the system default.
  keymap_.reset(xkb_keymap_new_from_names(context_.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (keymap_ == nullptr) return;
  char* text = xkb_keymap_get_as_string(keymap_.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
  if (text == nullptr) return;
  const std::string keymapText(text);
  std::free(text);  // NOLINT(cppcoreguidelines-no-malloc): xkbcommon hands out malloc'd text
  const int fd = keymapFile(keymapText);
  if (fd < 0) return;
  keyboard_.reset(zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(connection_->keyboardManager(),
                                                                          connection_->seat()));
  zwp_virtual_keyboard_v1_keymap(keyboard_.get(), WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                 std::uint32_t(keymapText.size() + 1));
  ::close(fd);
  // Wait until the compositor has the keymap, so the first stroke finds a ready keyboard.
  connection_->roundtrip();
}

VirtualKeyboardKeyPath::~VirtualKeyboardKeyPath() {
  // The keyboard goes at once, not whenever the connection next sends.
  if (keyboard_ != nullptr) {
    keyboard_.reset();
    connection_->flush();
  }
}

bool VirtualKeyboardKeyPath::usable() {
  return keyboard_ != nullptr && !connection_->lost();
}

void VirtualKeyboardKeyPath::key(std::uint32_t linuxCode, bool down) {
  zwp_virtual_keyboard_v1_key(keyboard_.get(), milliseconds(), linuxCode, down ? kPressed : kReleased);
}

void VirtualKeyboardKeyPath::modifiers(std::uint32_t depressed) {
  zwp_virtual_keyboard_v1_modifiers(keyboard_.get(), depressed, 0, 0, 0);
}

void VirtualKeyboardKeyPath::post(const settings::KeyStroke& stroke) {
  if (!usable()) return;
  const auto code = actions::linuxKeyCode(stroke.keyCode);
  if (!code) return;
  // Only keys this keymap knows; anything else would reach clients as a key without a symbol.
  if (xkb_keymap_num_layouts_for_key(keymap_.get(), *code + kXkbKeycodeOffset) == 0) return;
  std::uint32_t state = 0;
  std::vector<std::uint32_t> pressed;
  for (const auto& modifier : kStrokeModifiers) {
    if ((stroke.modifiers & modifier.bit) == 0) continue;
    key(modifier.linuxCode, true);
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap_.get(), modifier.xkbName);
    if (index != XKB_MOD_INVALID) state |= 1U << index;
    modifiers(state);
    pressed.push_back(modifier.linuxCode);
  }
  key(*code, true);
  key(*code, false);
  for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) key(*it, false);
  if (state != 0) modifiers(0);
  connection_->flush();
}

}  // namespace gestly::platform::wayland
