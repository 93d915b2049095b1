#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <array>
#include <utility>
#include <vector>

#include "actions/key_codes.h"
#include "platform/keys/key_posting.h"

namespace gestly::platform {
namespace {

// X servers driven by evdev or libinput (Xorg, Xwayland, Xvfb) number keys as the kernel does, plus 8.
constexpr unsigned kX11KeycodeOffset = 8;

std::optional<KeyCode> x11KeyCode(std::uint16_t storedCode) {
  const auto linuxCode = actions::linuxKeyCode(storedCode);
  if (!linuxCode) return std::nullopt;
  return static_cast<KeyCode>(*linuxCode + kX11KeycodeOffset);
}

bool isDown(const std::array<char, 32>& keys, KeyCode code) {
  return (keys[code / 8] >> (code % 8)) & 1;
}

}  // namespace

XTestKeyPath::XTestKeyPath(const std::string& display) {
  display_ = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (display_ == nullptr) return;
  int event = 0, error = 0, major = 0, minor = 0;
  xtest_ = XTestQueryExtension(display_, &event, &error, &major, &minor) != False;
}

XTestKeyPath::~XTestKeyPath() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

void XTestKeyPath::post(const settings::KeyStroke& stroke) {
  if (!xtest_) return;
  const auto key = x11KeyCode(stroke.keyCode);
  // A key code outside the server's range would be an X protocol error, which Xlib's default handler
  // answers by ending the program.
  int minKeyCode = 0, maxKeyCode = 0;
  XDisplayKeycodes(display_, &minKeyCode, &maxKeyCode);
  if (!key || *key < minKeyCode || *key > maxKeyCode) return;

  // Which modifier slot (Shift, Lock, Control, Mod1..Mod5) each key sits in, and which slots the stroke
  // asks for: Alt and Super may live in any of Mod1..Mod5 depending on the keymap.
  XModifierKeymap* map = XGetModifierMapping(display_);
  if (map == nullptr) return;
  const auto slotOf = [&](KeyCode code) -> int {
    for (int slot = 0; slot < 8; ++slot) {
      for (int i = 0; i < map->max_keypermod; ++i) {
        if (map->modifiermap[slot * map->max_keypermod + i] == code) return slot;
      }
    }
    return -1;
  };
  std::array<bool, 8> wantedSlots{};
  std::vector<std::pair<KeyCode, int>> toPress;  // key and its slot (-1: none in this keymap)
  for (const auto& modifier : actions::kStrokeModifiers) {
    if ((stroke.modifiers & modifier.bit) == 0) continue;
    if (const auto code = x11KeyCode(modifier.keyCode)) {
      const int slot = slotOf(*code);
      if (slot >= 0) wantedSlots[static_cast<std::size_t>(slot)] = true;
      toPress.emplace_back(*code, slot);
    }
  }

  std::array<char, 32> held{};
  XQueryKeymap(display_, held.data());
  std::vector<KeyCode> lifted;
  std::array<bool, 8> heldSlots{};
  for (int slot = 0; slot < 8; ++slot) {
    if (slot == LockMapIndex) continue;  // Caps Lock is a state, not a held key
    for (int i = 0; i < map->max_keypermod; ++i) {
      const KeyCode code = map->modifiermap[slot * map->max_keypermod + i];
      if (code == 0 || !isDown(held, code)) continue;
      if (wantedSlots[static_cast<std::size_t>(slot)]) {
        heldSlots[static_cast<std::size_t>(slot)] = true;  // already gives what the stroke wants
      } else {
        lifted.push_back(code);
      }
    }
  }
  XFreeModifiermap(map);

  for (const KeyCode code : lifted) XTestFakeKeyEvent(display_, code, False, CurrentTime);
  std::vector<KeyCode> pressed;
  for (const auto& [code, slot] : toPress) {
    // A held key of the same modifier (the right Shift, say) already gives it.
    if (isDown(held, code) || (slot >= 0 && heldSlots[static_cast<std::size_t>(slot)])) continue;
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    pressed.push_back(code);
  }
  XTestFakeKeyEvent(display_, *key, True, CurrentTime);
  XTestFakeKeyEvent(display_, *key, False, CurrentTime);
  for (auto it = pressed.rbegin(); it != pressed.rend(); ++it)
    XTestFakeKeyEvent(display_, *it, False, CurrentTime);
  for (const KeyCode code : lifted) XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XSync(display_, False);
}

}  // namespace gestly::platform
