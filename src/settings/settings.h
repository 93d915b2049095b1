// Everything the user can set, as plain values: copied on assignment, compared field by field.
//
// The settings store owns the one current Settings value; the shell and the settings window read it and
// hand changed copies back. No state, no threads here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "recognition/own_gesture.h"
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

// One recorded frame of an own gesture: its palm-normalised shape and the take it came from, so that the
// spread between takes, and with it the threshold, can be worked out again.
struct OwnTemplate {
  recognition::OwnShape shape;
  std::uint8_t take = 0;  // below kMaxOwnTakes
  friend bool operator==(const OwnTemplate& a, const OwnTemplate& b) {
    return a.take == b.take && a.shape.features == b.shape.features;
  }
};

// A gesture of the user's own. Only landmarks are kept, never any of the camera image.
struct OwnGestureSetting {
  std::string id;      // stable over renames and re-recordings, unique in the list
  std::string name;    // never empty
  std::string symbol;  // the emoji or symbol shown with the name; may be empty
  bool enabled = false;
  GestureAction action;
  std::vector<OwnTemplate> templates;  // may be empty: then it never fires
  // Keys of the stored entry that this version does not know, each with its value as compact JSON, so a
  // newer version's additions survive being rewritten here.
  std::map<std::string, std::string> unknownKeys;

  // The matcher's form. The threshold is worked out from the templates each time rather than stored: it
  // is derived from them by a rule that may be tuned later, and a stored one could disagree with them.
  [[nodiscard]] recognition::OwnGesture gesture() const;

  friend bool operator==(const OwnGestureSetting&, const OwnGestureSetting&) = default;
};

// Limits on own gestures. Far above what the recorder makes (three takes of about thirty frames), they keep
// one damaged or hostile file from growing the program without bound: 24 full gestures are some 3 MB,
// within the largest settings file read.
inline constexpr std::size_t kMaxOwnGestures = 24;
inline constexpr std::size_t kMaxOwnTemplates = 100;
inline constexpr std::size_t kMaxOwnTakes = 16;
inline constexpr std::size_t kMaxOwnIdBytes = 64;

// Why an own gesture could not be kept. The settings window words it for the user.
enum class OwnGestureDamage : std::uint8_t {
  notAnObject,       // the entry is not a JSON object
  badId,             // no id, not a string, empty or longer than kMaxOwnIdBytes
  duplicateId,       // an earlier entry has the same id
  badName,           // no name, not a string, or empty
  badTemplates,      // not a list, or a template is not a shape of the right size with a take in range
  nonFinite,         // a feature is NaN or infinite
  tooManyTemplates,  // more than kMaxOwnTemplates
  tooManyGestures,   // past the first kMaxOwnGestures entries
  notAList,          // "ownGestures" itself is not a list: every own gesture is lost
};
std::string_view rawValue(OwnGestureDamage damage);

// One own gesture left out when the file was read.
struct OwnGestureNotice {
  std::optional<std::size_t> position;  // in the file's list; absent for notAList
  std::string id;                       // as far as it could be read, else empty
  std::string name;                     // likewise
  OwnGestureDamage damage = OwnGestureDamage::notAnObject;
  friend bool operator==(const OwnGestureNotice&, const OwnGestureNotice&) = default;
};

// The first problem that keeps `gesture` out of a file's list, given the ids of the entries before it;
// absent when it may be kept. Used on reading and before the store takes a change, so that everything the
// store holds reads back.
std::optional<OwnGestureDamage> ownGestureProblem(const OwnGestureSetting& gesture,
                                                  const std::set<std::string>& earlierIds);

struct Settings {
  bool watching = true;
  double holdTime = 0.5;  // within 0.3..1.5 after reading
  bool sound = true;
  bool hud = true;
  std::optional<std::string> cameraID;  // absent: the default camera
  // Keyed by Pose raw value; unknown keys from the file are kept and written back.
  std::map<std::string, GestureSetting> gestures;
  // The user's own gestures, in the order shown. Empty for most people, and then not written at all.
  std::vector<OwnGestureSetting> ownGestures;

  Settings();

  // The five built-in entries (only "openPalm" enabled, opening dictationURL).
  static const std::map<std::string, GestureSetting>& defaultGestures();

  // Poses whose entry is enabled, whatever their action.
  [[nodiscard]] std::set<Pose> enabledPoses() const;
  // The entry for a pose, or the default entry (disabled, empty action) when the map has none.
  [[nodiscard]] GestureSetting operator[](Pose pose) const;
  // The own gesture with `id`, or null.
  [[nodiscard]] const OwnGestureSetting* ownGesture(std::string_view id) const;
  [[nodiscard]] OwnGestureSetting* ownGesture(std::string_view id);

  friend bool operator==(const Settings&, const Settings&) = default;
};

}  // namespace gestly::settings
