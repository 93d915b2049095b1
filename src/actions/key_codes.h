// The stored key encoding and how a recorded key press becomes a KeyStroke.
//
// Settings files keep virtual key codes of one fixed, layout-independent numbering (36 Return, 53 Esc,
// 0 the A position, ...) and four modifier bits, so a file means the same key on every machine. This
// header maps those codes to and from Linux input key codes (KEY_* of linux/input-event-codes.h; an X11
// key code is that number plus 8) and names the keys in Linux words: every key of the table has a name
// to show ("F5", "Page Up", "Volume Up"), and a stroke reads as desktops write it ("Ctrl+Shift+K"). Pure
// data and functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace gestly::actions {

// Shift, control, option (Alt) and command (Super): the only modifier bits recorded and posted.
inline constexpr std::uint64_t kStrokeModifierMask =
    settings::kShiftMask | settings::kControlMask | settings::kOptionMask | settings::kCommandMask;

// Linux input key code of a stored virtual key code, or none for codes outside the table.
std::optional<std::uint16_t> linuxKeyCode(std::uint16_t keyCode);
// Stored virtual key code of a Linux input key code, or none for keys the encoding has no code for.
std::optional<std::uint16_t> virtualKeyCode(std::uint16_t linuxCode);

// The key that gives each stroke modifier: the left-hand one, by its stored code. Held in this order
// (Shift, Ctrl, Alt, Super) and let go in the reverse order.
struct StrokeModifier {
  std::uint64_t bit;
  std::uint16_t keyCode;
};
inline constexpr std::array<StrokeModifier, 4> kStrokeModifiers = {{
    {settings::kShiftMask, 56},
    {settings::kControlMask, 59},
    {settings::kOptionMask, 58},
    {settings::kCommandMask, 55},
}};

// One key going down or up on a Linux input device.
struct LinuxKeyEvent {
  std::uint16_t code = 0;  // Linux input key code
  bool down = false;
  friend bool operator==(const LinuxKeyEvent&, const LinuxKeyEvent&) = default;
};
// The events that type a stroke on a keyboard device: each modifier it holds goes down, the key goes down
// and up, the modifiers come up in reverse. Empty when the key has no Linux code.
std::vector<LinuxKeyEvent> linuxKeyEvents(const settings::KeyStroke& stroke);

// The Linux name of a key that is not shown by the text it types ("Return", "Esc", "F5", "Page Up",
// "KP 1", "Mute"); none for keys shown by their text.
std::optional<std::string_view> keyName(std::uint16_t keyCode);

// One key press as the toolkit reports it, already translated to the stored encoding.
struct RecordedKey {
  std::uint16_t keyCode = 0;
  std::uint64_t modifiers = 0;  // any bits; only the four stroke modifiers are kept
  // The text the key types without modifiers other than shift, upper-cased (the toolkit knows Unicode
  // case rules); none when the key types no text at all.
  std::optional<std::string> characters;
};

// The stroke for a press: modifiers masked to the four stroke bits; its label the modifiers in words
// ("Ctrl+Alt+Shift+Super+", those held), then the key's name, else its text, else what the key types on a
// US keyboard ("?" for a key outside the table).
settings::KeyStroke keyStrokeFromPress(const RecordedKey& press);

// A stroke as Linux desktops write it, for the window and the log: "Ctrl+Alt+Shift+Super+" (the bits set,
// in that order) before the key; keys with a name take it (a stored "Delete" of key 51 reads
// "Backspace"), others the key text of the stored label, which may carry its modifiers in words
// ("Ctrl+Shift+K") or in the symbols of older files ("⌃⇧K"). The stored label itself is left as it is.
std::string strokeText(const settings::KeyStroke& stroke);

}  // namespace gestly::actions
