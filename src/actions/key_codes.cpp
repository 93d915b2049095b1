#include "actions/key_codes.h"

#include <utility>

namespace gestly::actions {
namespace {

// Virtual key code of the stored encoding -> Linux input key code. The stored numbering follows the
// key's position on an ANSI keyboard; so do Linux key codes, which makes the pairing layout-free.
constexpr std::pair<std::uint16_t, std::uint16_t> kKeyTable[] = {
    {0, 30},    {1, 31},    {2, 32},    {3, 33},    {4, 35},    {5, 34},    {6, 44},    {7, 45},
    {8, 46},    {9, 47},    {10, 86},   {11, 48},   {12, 16},   {13, 17},   {14, 18},   {15, 19},
    {16, 21},   {17, 20},   {18, 2},    {19, 3},    {20, 4},    {21, 5},    {22, 7},    {23, 6},
    {24, 13},   {25, 10},   {26, 8},    {27, 12},   {28, 9},    {29, 11},   {30, 27},   {31, 24},
    {32, 22},   {33, 26},   {34, 23},   {35, 25},   {36, 28},   {37, 38},   {38, 36},   {39, 40},
    {40, 37},   {41, 39},   {42, 43},   {43, 51},   {44, 53},   {45, 49},   {46, 50},   {47, 52},
    {48, 15},   {49, 57},   {50, 41},   {51, 14},   {53, 1},    {54, 126},  {55, 125},  {56, 42},
    {57, 58},   {58, 56},   {59, 29},   {60, 54},   {61, 100},  {62, 97},   {64, 187},  {65, 83},
    {67, 55},   {69, 78},   {71, 69},   {72, 115},  {73, 114},  {74, 113},  {75, 98},   {76, 96},
    {78, 74},   {79, 188},  {80, 189},  {81, 117},  {82, 82},   {83, 79},   {84, 80},   {85, 81},
    {86, 75},   {87, 76},   {88, 77},   {89, 71},   {90, 190},  {91, 72},   {92, 73},   {93, 124},
    {94, 89},   {95, 95},   {96, 63},   {97, 64},   {98, 65},   {99, 61},   {100, 66},  {101, 67},
    {102, 123}, {103, 87},  {104, 122}, {105, 183}, {106, 186}, {107, 184}, {109, 68},  {110, 127},
    {111, 88},  {113, 185}, {114, 110}, {115, 102}, {116, 104}, {117, 111}, {118, 62},  {119, 107},
    {120, 60},  {121, 109}, {122, 59},  {123, 105}, {124, 106}, {125, 108}, {126, 103},
};

// Keys that type no text (or a keypad's, which would read like the main row's) by their Linux names: the
// xkb key symbol names, spaced as desktops show them (Page_Up is "Page Up", XF86AudioMute "Mute"). 51,
// which deletes backwards, is Backspace; 117, which deletes forwards, is Delete.
constexpr std::pair<std::uint16_t, std::string_view> kKeyNames[] = {
    {36, "Return"},      {48, "Tab"},         {49, "Space"},     {51, "Backspace"},  {53, "Esc"},
    {54, "Right Super"}, {55, "Super"},       {56, "Shift"},     {57, "Caps Lock"},  {58, "Alt"},
    {59, "Ctrl"},        {60, "Right Shift"}, {61, "Right Alt"}, {62, "Right Ctrl"}, {64, "F17"},
    {65, "KP Decimal"},  {67, "KP Multiply"}, {69, "KP Add"},    {71, "Num Lock"},   {72, "Volume Up"},
    {73, "Volume Down"}, {74, "Mute"},        {75, "KP Divide"}, {76, "KP Enter"},   {78, "KP Subtract"},
    {79, "F18"},         {80, "F19"},         {81, "KP Equal"},  {82, "KP 0"},       {83, "KP 1"},
    {84, "KP 2"},        {85, "KP 3"},        {86, "KP 4"},      {87, "KP 5"},       {88, "KP 6"},
    {89, "KP 7"},        {90, "F20"},         {91, "KP 8"},      {92, "KP 9"},       {95, "KP Separator"},
    {96, "F5"},          {97, "F6"},          {98, "F7"},        {99, "F3"},         {100, "F8"},
    {101, "F9"},         {102, "Hanja"},      {103, "F11"},      {104, "Hangul"},    {105, "F13"},
    {106, "F16"},        {107, "F14"},        {109, "F10"},      {110, "Menu"},      {111, "F12"},
    {113, "F15"},        {114, "Insert"},     {115, "Home"},     {116, "Page Up"},   {117, "Delete"},
    {118, "F4"},         {119, "End"},        {120, "F2"},       {121, "Page Down"}, {122, "F1"},
    {123, "Left"},       {124, "Right"},      {125, "Down"},     {126, "Up"},
};

// What the keys that type text type on a US keyboard: their name when a recording caught no text (a
// press with no text, or a stored label holding only modifiers).
constexpr std::pair<std::uint16_t, std::string_view> kUsText[] = {
    {0, "A"},  {1, "S"},  {2, "D"},  {3, "F"},       {4, "H"},   {5, "G"},   {6, "Z"},  {7, "X"},  {8, "C"},
    {9, "V"},  {10, "<"}, {11, "B"}, {12, "Q"},      {13, "W"},  {14, "E"},  {15, "R"}, {16, "Y"}, {17, "T"},
    {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"},      {22, "6"},  {23, "5"},  {24, "="}, {25, "9"}, {26, "7"},
    {27, "-"}, {28, "8"}, {29, "0"}, {30, "]"},      {31, "O"},  {32, "U"},  {33, "["}, {34, "I"}, {35, "P"},
    {37, "L"}, {38, "J"}, {39, "'"}, {40, "K"},      {41, ";"},  {42, "\\"}, {43, ","}, {44, "/"}, {45, "N"},
    {46, "M"}, {47, "."}, {50, "`"}, {93, "\u00A5"}, {94, "\\"},
};

template <std::size_t N>
std::optional<std::string_view> lookUp(const std::pair<std::uint16_t, std::string_view> (&table)[N],
                                       std::uint16_t keyCode) {
  for (const auto& [code, text] : table) {
    if (code == keyCode) return text;
  }
  return std::nullopt;
}

// Modifier bit, its word on Linux, and the symbol and word prefixes a stored label may start with.
struct ModifierWord {
  std::uint64_t bit;
  std::string_view word;
  std::string_view symbol;
};
constexpr ModifierWord kModifierWords[] = {
    {settings::kControlMask, "Ctrl", "\u2303"},
    {settings::kOptionMask, "Alt", "\u2325"},
    {settings::kShiftMask, "Shift", "\u21E7"},
    {settings::kCommandMask, "Super", "\u2318"},
};

// The key part of a stored label: what follows its modifier prefix, in symbols ("⌃⇧K") or in words
// ("Ctrl+Shift+K").
std::string_view keyPart(std::string_view label) {
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const ModifierWord& m : kModifierWords) {
      const std::string word = std::string(m.word) + "+";
      if (label.starts_with(m.symbol)) {
        label.remove_prefix(m.symbol.size());
        stripped = true;
      } else if (label.size() > word.size() && label.starts_with(word)) {
        // "Shift++" is Shift and the plus key; "+" alone is the key.
        label.remove_prefix(word.size());
        stripped = true;
      }
    }
  }
  return label;
}

// "Ctrl+Alt+Shift+Super+", those of the four that are set, in that order.
std::string modifierWords(std::uint64_t modifiers) {
  std::string text;
  for (const ModifierWord& m : kModifierWords) {
    if (modifiers & m.bit) {
      text += m.word;
      text += '+';
    }
  }
  return text;
}

}  // namespace

std::optional<std::uint16_t> linuxKeyCode(std::uint16_t keyCode) {
  for (const auto& [virtualCode, linuxCode] : kKeyTable) {
    if (virtualCode == keyCode) return linuxCode;
  }
  return std::nullopt;
}

std::optional<std::uint16_t> virtualKeyCode(std::uint16_t linuxCode) {
  for (const auto& [virtualCode, code] : kKeyTable) {
    if (code == linuxCode) return virtualCode;
  }
  return std::nullopt;
}

std::optional<std::string_view> keyName(std::uint16_t keyCode) {
  return lookUp(kKeyNames, keyCode);
}

settings::KeyStroke keyStrokeFromPress(const RecordedKey& press) {
  const std::uint64_t modifiers = press.modifiers & kStrokeModifierMask;
  std::string key;
  if (const auto name = keyName(press.keyCode)) {
    key = *name;
  } else if (press.characters && !press.characters->empty()) {
    key = *press.characters;
  } else if (const auto text = lookUp(kUsText, press.keyCode)) {
    key = *text;
  } else {
    key = "?";
  }
  return settings::KeyStroke{press.keyCode, modifiers, modifierWords(modifiers) + key};
}

std::vector<LinuxKeyEvent> linuxKeyEvents(const settings::KeyStroke& stroke) {
  const auto key = linuxKeyCode(stroke.keyCode);
  if (!key) return {};
  std::vector<std::uint16_t> held;
  for (const StrokeModifier& modifier : kStrokeModifiers) {
    if ((stroke.modifiers & modifier.bit) == 0) continue;
    if (const auto code = linuxKeyCode(modifier.keyCode)) held.push_back(*code);
  }
  std::vector<LinuxKeyEvent> events;
  events.reserve(held.size() * 2 + 2);
  for (const std::uint16_t code : held) events.push_back({code, true});
  events.push_back({*key, true});
  events.push_back({*key, false});
  for (auto it = held.rbegin(); it != held.rend(); ++it) events.push_back({*it, false});
  return events;
}

std::string strokeText(const settings::KeyStroke& stroke) {
  std::string_view key;
  if (const auto name = keyName(stroke.keyCode)) {
    key = *name;
  } else if (const std::string_view recorded = keyPart(stroke.label); !recorded.empty()) {
    key = recorded;
  } else if (const auto text = lookUp(kUsText, stroke.keyCode)) {
    key = *text;
  } else {
    key = "?";
  }
  return modifierWords(stroke.modifiers) + std::string(key);
}

}  // namespace gestly::actions
