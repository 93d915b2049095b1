// Key strokes through the Wayland virtual keyboard protocol (wlroots compositors): a keyboard of Gestly's
// own on the compositor's seat, with an XKB keymap made from the default rules (or the XKB_DEFAULT_*
// variables), whose keys reach the focused window as typed ones.
//
// Made once by the platform services on the main thread and kept for the whole run: a keyboard that is
// only made on the first stroke loses that stroke. Uses Gestly's own Wayland connection.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/keys/key_posting.h"
#include "platform/wayland/wayland_connection.h"

struct xkb_context;
struct xkb_keymap;

namespace gestly::platform::wayland {

struct XkbUnref {
  void operator()(xkb_context* context) const noexcept;
  void operator()(xkb_keymap* keymap) const noexcept;
};

class VirtualKeyboardKeyPath final : public KeyPath {
 public:
  // Makes the keyboard and hands the compositor its keymap at once.
  explicit VirtualKeyboardKeyPath(std::shared_ptr<Connection> connection);
  ~VirtualKeyboardKeyPath() override;
  VirtualKeyboardKeyPath(const VirtualKeyboardKeyPath&) = delete;
  VirtualKeyboardKeyPath& operator=(const VirtualKeyboardKeyPath&) = delete;

  // While the keyboard exists and the connection holds.
  bool usable() override;
  // The stroke's modifiers are pressed around the key, with the matching modifier state, and released
  // after it. Modifiers held on the user's own keyboard do not count: the compositor takes each
  // keyboard's state on its own.
  void post(const settings::KeyStroke& stroke) override;

 private:
  void key(std::uint32_t linuxCode, bool down);
  void modifiers(std::uint32_t depressed);

  std::shared_ptr<Connection> connection_;
  std::unique_ptr<xkb_context, XkbUnref> context_;
  std::unique_ptr<xkb_keymap, XkbUnref> keymap_;
  WaylandPtr<zwp_virtual_keyboard_v1> keyboard_;
};

}  // namespace gestly::platform::wayland
