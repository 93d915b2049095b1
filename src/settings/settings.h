// Everything the user can set, as plain values: copied on assignment, compared field by field.
//
// The settings store owns the one current Settings value; the shell and the settings window read it and
// hand changed copies back. No state, no threads here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "recognition/pose.h"

namespace gestly::settings {

using recognition::Pose;

// Asks an outside dictation app to start recording. The default action of the open palm, and the URL the
// first run checks for a handler.
inline constexpr std::string_view dictationURL = "dictate://start";

enum class ActionKind : std::uint8_t { url, command, key };
inline constexpr ActionKind allActionKinds[] = {ActionKind::url, ActionKind::command, ActionKind::key};
std::string_view rawValue(ActionKind kind);
std::optional<ActionKind> actionKindFromRawValue(std::string_view text);

// Modifier bits of the stored encoding; recording keeps only these four.
inline constexpr std::uint64_t kShiftMask = 0x20000;
inline constexpr std::uint64_t kControlMask = 0x40000;
inline constexpr std::uint64_t kOptionMask = 0x80000;
inline constexpr std::uint64_t kCommandMask = 0x100000;

struct KeyStroke {
  std::uint16_t keyCode = 0;    // virtual key code of the stored encoding (36 Return, 53 Esc, ...)
  std::uint64_t modifiers = 0;  // any value may come from the file
  std::string label;            // modifier symbols then the key's name, e.g. "Return", "⇧⌃K"
  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// What one gesture does. All three payloads are kept; `kind` picks the one in use.
struct GestureAction {
  ActionKind kind = ActionKind::url;
  std::string url;      // as typed, not trimmed
  std::string command;  // as typed, not trimmed
  std::optional<KeyStroke> key;
  friend bool operator==(const GestureAction&, const GestureAction&) = default;
};

struct GestureSetting {
  bool enabled = false;
  GestureAction action;
  friend bool operator==(const GestureSetting&, const GestureSetting&) = default;
};

struct Settings {
  bool watching = true;
  double holdTime = 0.5;  // within 0.3..1.5 after reading
  bool sound = true;
  bool hud = true;
  std::optional<std::string> cameraID;  // absent: the default camera
  // Keyed by Pose raw value; unknown keys from the file are kept and written back.
  std::map<std::string, GestureSetting> gestures;

  Settings();

  // The five built-in entries (only "openPalm" enabled, opening dictationURL).
  static const std::map<std::string, GestureSetting>& defaultGestures();

  // Poses whose entry is enabled, whatever their action.
  [[nodiscard]] std::set<Pose> enabledPoses() const;
  // The entry for a pose, or the default entry (disabled, empty action) when the map has none.
  [[nodiscard]] GestureSetting operator[](Pose pose) const;

  friend bool operator==(const Settings&, const Settings&) = default;
};

}  // namespace gestly::settings
