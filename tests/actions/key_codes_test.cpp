#include "actions/key_codes.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <set>
#include <vector>

namespace gestly::actions {
namespace {

TEST(KeyCodes, MapStoredCodesToLinuxKeysAndBack) {
  struct Case {
    std::uint16_t stored, linuxCode;
  };
  // Each row is checked in both directions. Stored code 0 is a real key (A), so a missing mapping
  // has to be an empty optional and can't be signalled by zero.
  const Case cases[] = {
      {36, KEY_ENTER},     {76, KEY_KPENTER},  {53, KEY_ESC},   {48, KEY_TAB},       {49, KEY_SPACE},
      {51, KEY_BACKSPACE}, {117, KEY_DELETE},  {123, KEY_LEFT}, {124, KEY_RIGHT},    {125, KEY_DOWN},
      {126, KEY_UP},       {0, KEY_A},         {11, KEY_B},     {40, KEY_K},         {29, KEY_0},
      {18, KEY_1},         {122, KEY_F1},      {111, KEY_F12},  {56, KEY_LEFTSHIFT}, {59, KEY_LEFTCTRL},
      {58, KEY_LEFTALT},   {55, KEY_LEFTMETA}, {82, KEY_KP0},   {10, KEY_102ND},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linuxKeyCode(c.stored), c.linuxCode) << c.stored;
    EXPECT_EQ(virtualKeyCode(c.linuxCode), c.stored) << c.linuxCode;
  }
  EXPECT_FALSE(linuxKeyCode(52).has_value());  // a gap in the stored numbering
  EXPECT_FALSE(linuxKeyCode(0xFFFF).has_value());
  EXPECT_FALSE(virtualKeyCode(KEY_SYSRQ).has_value());
}

TEST(KeyCodes, TableIsOneToOne) {
  std::set<std::uint16_t> linuxCodes;
  int mapped = 0;
  for (std::uint16_t code = 0; code < 256; ++code) {
    const auto linuxCode = linuxKeyCode(code);
    if (!linuxCode) continue;
    ++mapped;
    // The insert fails when two stored codes share a Linux code, which would make the way back
    // ambiguous.
    EXPECT_TRUE(linuxCodes.insert(*linuxCode).second) << "stored " << code;
    EXPECT_EQ(virtualKeyCode(*linuxCode), code);
  }
  // Unmapped codes are skipped above, so an empty table would pass the loop; this count prevents
  // that.
  EXPECT_GT(mapped, 100);
}

TEST(LinuxKeyEvents, ModifiersGoDownInOrderAroundTheKeyAndComeUpInReverse) {
  using E = LinuxKeyEvent;
  struct Case {
    settings::KeyStroke stroke;
    std::vector<LinuxKeyEvent> events;
  };
  const std::uint64_t all =
      settings::kShiftMask | settings::kControlMask | settings::kOptionMask | settings::kCommandMask;
  // The order is fixed as Shift, Ctrl, Alt, Meta, whatever order the mask was put together in.
  // Releases mirror the presses, so the key itself goes down and up while all its modifiers are
  // held.
  const Case cases[] = {
      {{36, 0, "Return"}, {E{KEY_ENTER, true}, E{KEY_ENTER, false}}},
      {{40, settings::kControlMask | settings::kShiftMask, "K"},
       {E{KEY_LEFTSHIFT, true}, E{KEY_LEFTCTRL, true}, E{KEY_K, true}, E{KEY_K, false},
        E{KEY_LEFTCTRL, false}, E{KEY_LEFTSHIFT, false}}},
      {{5, all, "G"},
       {E{KEY_LEFTSHIFT, true}, E{KEY_LEFTCTRL, true}, E{KEY_LEFTALT, true}, E{KEY_LEFTMETA, true},
        E{KEY_G, true}, E{KEY_G, false}, E{KEY_LEFTMETA, false}, E{KEY_LEFTALT, false},
        E{KEY_LEFTCTRL, false}, E{KEY_LEFTSHIFT, false}}},
      // A key without a Linux code types nothing, modifiers included.
      {{255, settings::kShiftMask, "?"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(linuxKeyEvents(c.stroke), c.events) << c.stroke.label;
  }
}

TEST(KeyStrokeFromPress, LabelsInLinuxWordsModifiersThenNameOrText) {
  constexpr auto shift = settings::kShiftMask, control = settings::kControlMask,
                 option = settings::kOptionMask, command = settings::kCommandMask;
  struct Case {
    std::uint16_t keyCode;
    std::uint64_t modifiers;
    const char* characters;  // null: the key gave no text at all
    std::uint64_t kept;
    const char* label;
  };
  const Case cases[] = {
      {36, 0, "\r", 0, "Return"},
      {76, 0, "\r", 0, "KP Enter"},
      {40, shift | command, "K", 0x120000, "Shift+Super+K"},
      {40, command | shift | option | control, "K", 0x1E0000, "Ctrl+Alt+Shift+Super+K"},
      {40, shift | control, "K", shift | control, "Ctrl+Shift+K"},
      {123, control | option, nullptr, control | option, "Ctrl+Alt+Left"},
      {0, 0x10000, "A", 0, "A"},                                  // caps lock dropped
      {0, 0xFFFFFFFFu, "A", 0x1E0000, "Ctrl+Alt+Shift+Super+A"},  // every other bit dropped
      {53, 0, "\x1b", 0, "Esc"},
      {51, 0, "\b", 0, "Backspace"},
      {117, 0, nullptr, 0, "Delete"},
      {49, 0, " ", 0, "Space"},
      {24, shift, "+", shift, "Shift++"},
      // Keys that type no text are named, whatever the toolkit gave.
      {96, 0, nullptr, 0, "F5"},
      {122, shift, nullptr, shift, "Shift+F1"},
      {122, command, "", command, "Super+F1"},
      {111, 0, nullptr, 0, "F12"},
      {115, 0, nullptr, 0, "Home"},
      {119, 0, nullptr, 0, "End"},
      {116, control, nullptr, control, "Ctrl+Page Up"},
      {121, 0, nullptr, 0, "Page Down"},
      {114, 0, nullptr, 0, "Insert"},
      {110, 0, nullptr, 0, "Menu"},
      {72, 0, nullptr, 0, "Volume Up"},
      {74, 0, nullptr, 0, "Mute"},
      {83, 0, "1", 0, "KP 1"},  // the keypad's 1, not the main row's
      // A text key that gave no text takes what it types on a US keyboard.
      {40, control, nullptr, control, "Ctrl+K"},
      {29, 0, "", 0, "0"},
      {0xFFFF, 0, nullptr, 0, "?"},  // outside the table
  };
  for (const auto& c : cases) {
    RecordedKey press{c.keyCode, c.modifiers, std::nullopt};
    if (c.characters != nullptr) press.characters = c.characters;
    const auto stroke = keyStrokeFromPress(press);
    EXPECT_EQ(stroke.keyCode, c.keyCode);
    EXPECT_EQ(stroke.modifiers, c.kept) << c.label;
    EXPECT_EQ(stroke.label, c.label);
    EXPECT_EQ(strokeText(stroke), c.label) << "a new label reads as it is shown";
  }
}

TEST(KeyNames, EveryKeyTheKeyPathCanSendHasOne) {
  for (std::uint16_t code = 0; code < 256; ++code) {
    if (!linuxKeyCode(code)) continue;
    const std::string text = strokeText({code, 0, ""});
    EXPECT_NE(text, "?") << "stored key " << code;
    EXPECT_FALSE(text.empty()) << "stored key " << code;
  }
}

TEST(StrokeText, SpellsModifiersOutInLinuxOrderWhateverFormTheLabelIsIn) {
  constexpr auto shift = settings::kShiftMask, control = settings::kControlMask,
                 option = settings::kOptionMask, command = settings::kCommandMask;
  struct Case {
    settings::KeyStroke stroke;
    std::string text;
  };
  const Case cases[] = {
      {{40, shift | control, "⌃⇧K"}, "Ctrl+Shift+K"},
      {{40, shift | control, "Ctrl+Shift+K"}, "Ctrl+Shift+K"},  // already in words
      {{40, control | option | shift | command, "⌃⌥⇧⌘K"}, "Ctrl+Alt+Shift+Super+K"},
      {{40, command | shift, "⇧⌘K"}, "Shift+Super+K"},
      {{36, 0, "Return"}, "Return"},
      {{76, 0, "Enter"}, "KP Enter"},
      {{51, 0, "Delete"}, "Backspace"},  // older files: Delete was the key that deletes backwards
      {{51, 0, "Backspace"}, "Backspace"},
      {{117, control, "⌃Forward Delete"}, "Ctrl+Delete"},
      {{117, 0, "Delete"}, "Delete"},
      {{123, control | option, "⌃⌥←"}, "Ctrl+Alt+Left"},
      {{126, 0, "↑"}, "Up"},
      {{53, shift, "⇧Esc"}, "Shift+Esc"},
      {{24, shift, "⇧+"}, "Shift++"},  // the plus key keeps its text
      {{24, shift, "Shift++"}, "Shift++"},
      {{24, 0, "+"}, "+"},
      {{44, shift, "⇧?"}, "Shift+?"},  // the question mark key
      // Older recordings of keys without text: "?" or the modifiers alone.
      {{96, 0, "?"}, "F5"},
      {{122, shift, "⇧?"}, "Shift+F1"},
      {{122, command, "⌘"}, "Super+F1"},
      {{115, control, "⌃?"}, "Ctrl+Home"},
      {{116, 0, "?"}, "Page Up"},
      {{72, 0, "?"}, "Volume Up"},
      {{40, control, "⌃"}, "Ctrl+K"},
      {{0xFFFF, 0, ""}, "?"},
      {{0, 0x10000 | control, "⌃A"}, "Ctrl+A"},  // bits beyond the four are not shown
      {{0, control, "⌃Ф"}, "Ctrl+Ф"},            // the text the layout typed
  };
  for (const auto& c : cases) EXPECT_EQ(strokeText(c.stroke), c.text) << c.stroke.label;
}

}  // namespace
}  // namespace gestly::actions
