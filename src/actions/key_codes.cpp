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

constexpr std::pair<std::uint16_t, std::string_view> kKeyNames[] = {
    {36, "Return"},  {76, "Enter"},           {53, "Esc"},     {48, "Tab"},     {49, "Space"},
    {51, "Delete"},  {117, "Forward Delete"}, {123, "\u2190"}, {124, "\u2192"}, {125, "\u2193"},
    {126, "\u2191"},
};

// The named keys as a PC keyboard calls them: 51, which deletes backwards, is Backspace; 117, which
// deletes forwards, is Delete; the arrows are words.
constexpr std::pair<std::uint16_t, std::string_view> kPcKeyNames[] = {
    {36, "Return"},  {76, "Enter"}, {53, "Esc"},    {48, "Tab"},   {49, "Space"}, {51, "Backspace"},
    {117, "Delete"}, {123, "Left"}, {124, "Right"}, {125, "Down"}, {126, "Up"},
};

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
  for (const auto& [code, name] : kKeyNames) {
    if (code == keyCode) return name;
  }
  return std::nullopt;
}

settings::KeyStroke keyStrokeFromPress(const RecordedKey& press) {
  std::string label;
  if (press.modifiers & settings::kControlMask) label += "\u2303";
  if (press.modifiers & settings::kOptionMask) label += "\u2325";
  if (press.modifiers & settings::kShiftMask) label += "\u21E7";
  if (press.modifiers & settings::kCommandMask) label += "\u2318";
  if (const auto name = keyName(press.keyCode)) {
    label += *name;
  } else if (press.characters) {
    label += *press.characters;
  } else {
    label += "?";
  }
  return settings::KeyStroke{press.keyCode, press.modifiers & kStrokeModifierMask, std::move(label)};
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
  std::string text;
  for (const ModifierWord& m : kModifierWords) {
    if (stroke.modifiers & m.bit) {
      text += m.word;
      text += '+';
    }
  }
  std::string_view key;
  for (const auto& [code, name] : kPcKeyNames) {
    if (code == stroke.keyCode) key = name;
  }
  if (key.empty()) key = keyPart(stroke.label);
  if (key.empty()) {
    // A key that types nothing: the modifiers alone, as they were recorded.
    if (!text.empty()) text.pop_back();
    return text.empty() ? std::string("?") : text;
  }
  return text + std::string(key);
}

}  // namespace gestly::actions
