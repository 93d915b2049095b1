/*
 * Translates action kinds to and from their stored words, supplies the built-in gesture entries,
 * and answers questions about a pose by looking up its raw value in the gesture map. A new
 * Settings starts with a copy of the built-in entries.
 */
#include "settings/settings.h"

namespace gestly::settings {

std::string_view rawValue(ActionKind kind) {
  switch (kind) {
    case ActionKind::url:
      return "url";
    case ActionKind::command:
      return "command";
    case ActionKind::key:
      return "key";
  }
  // Reached only by a value outside the enumerators.
  return "url";
}

std::optional<ActionKind> actionKindFromRawValue(std::string_view text) {
  for (ActionKind kind : allActionKinds) {
    if (rawValue(kind) == text) return kind;
  }
  return std::nullopt;
}

Settings::Settings() : gestures(defaultGestures()) {}

const std::map<std::string, GestureSetting>& Settings::defaultGestures() {
  // Built once, on the first call, and shared by reference from then on.
  static const std::map<std::string, GestureSetting> gestures = [] {
    std::map<std::string, GestureSetting> m;
    m["openPalm"] = {true, {ActionKind::url, std::string(dictationURL), "", std::nullopt}};
    m["thumbsUp"] = {false, {ActionKind::key, "", "", KeyStroke{36, 0, "Return"}}};
    m["peace"] = {false, {}};
    m["horns"] = {false, {}};
    m["thumbsDown"] = {false, {ActionKind::key, "", "", KeyStroke{53, 0, "Esc"}}};
    return m;
  }();
  return gestures;
}

std::set<Pose> Settings::enabledPoses() const {
  std::set<Pose> poses;
  for (Pose pose : recognition::allPoses) {
    if ((*this)[pose].enabled) poses.insert(pose);
  }
  return poses;
}

GestureSetting Settings::operator[](Pose pose) const {
  // find rather than the map's own operator[], which would insert a missing key and is not allowed
  // on a const map. The result is a copy, so changing it leaves the map alone.
  auto it = gestures.find(std::string(recognition::rawValue(pose)));
  return it == gestures.end() ? GestureSetting{} : it->second;
}

}  // namespace gestly::settings
