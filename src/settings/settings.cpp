/*
 * Turns settings values into stable words and back, supplies the gesture defaults and answers
 * lookups on them. Built-in poses are found in a map by their raw text, own gestures by a linear
 * search for their id. A stored own gesture is checked by `ownGestureProblem`, and its templates
 * are regrouped by take to work out the spread and threshold again.
 */
#include "settings/settings.h"

#include <algorithm>
#include <cmath>
#include <utility>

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
  return "url";
}

// Searches with `rawValue`, so each word is spelled in one place. The match is exact: "key" is
// found, "Key" is absent.
std::optional<ActionKind> actionKindFromRawValue(std::string_view text) {
  for (ActionKind kind : allActionKinds) {
    if (rawValue(kind) == text) return kind;
  }
  return std::nullopt;
}

Settings::Settings() : gestures(defaultGestures()) {}

// Built once, on first use. The keys must equal the poses' raw values, because `operator[]` finds
// entries by that text and a misspelt key would go unnoticed.
const std::map<std::string, GestureSetting>& Settings::defaultGestures() {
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

// Returns a copy, so changing the result leaves the map as it was. A pose without an entry reads
// as a default `GestureSetting`.
GestureSetting Settings::operator[](Pose pose) const {
  auto it = gestures.find(std::string(recognition::rawValue(pose)));
  return it == gestures.end() ? GestureSetting{} : it->second;
}

const OwnGestureSetting* Settings::ownGesture(std::string_view id) const {
  auto it = std::find_if(ownGestures.begin(), ownGestures.end(),
                         [&](const OwnGestureSetting& gesture) { return gesture.id == id; });
  return it == ownGestures.end() ? nullptr : &*it;
}

OwnGestureSetting* Settings::ownGesture(std::string_view id) {
  // `as_const` selects the const overload; without it this would call itself forever. Casting
  // const away is sound because this object is not const.
  return const_cast<OwnGestureSetting*>(std::as_const(*this).ownGesture(id));
}

recognition::OwnGesture OwnGestureSetting::gesture() const {
  std::vector<std::vector<recognition::OwnShape>> takes;
  for (const OwnTemplate& t : templates) {
    // Takes may come in any order or leave gaps: takes 0, 0, 2 give three lists, the middle one
    // empty, which `makeOwnGesture` passes over.
    if (takes.size() <= t.take) takes.resize(std::size_t{t.take} + 1);
    takes[t.take].push_back(t.shape);
  }
  return recognition::makeOwnGesture(takes);
}

std::string_view rawValue(OwnGestureDamage damage) {
  switch (damage) {
    case OwnGestureDamage::notAnObject:
      return "not an object";
    case OwnGestureDamage::badId:
      return "no usable id";
    case OwnGestureDamage::duplicateId:
      return "duplicate id";
    case OwnGestureDamage::badName:
      return "no usable name";
    case OwnGestureDamage::badTemplates:
      return "unusable templates";
    case OwnGestureDamage::nonFinite:
      return "a feature that is not a finite number";
    case OwnGestureDamage::tooManyTemplates:
      return "too many templates";
    case OwnGestureDamage::tooManyGestures:
      return "too many own gestures";
    case OwnGestureDamage::notAList:
      return "ownGestures is not a list";
  }
  return "not an object";
}

// Reports the first problem found. The caller adds accepted ids to `earlierIds`; an empty template
// list passes.
std::optional<OwnGestureDamage> ownGestureProblem(const OwnGestureSetting& gesture,
                                                  const std::set<std::string>& earlierIds) {
  if (gesture.id.empty() || gesture.id.size() > kMaxOwnIdBytes) return OwnGestureDamage::badId;
  if (earlierIds.count(gesture.id) != 0) return OwnGestureDamage::duplicateId;
  if (gesture.name.empty()) return OwnGestureDamage::badName;
  if (gesture.templates.size() > kMaxOwnTemplates) return OwnGestureDamage::tooManyTemplates;
  for (const OwnTemplate& t : gesture.templates) {
    // `gesture()` sizes its list by the highest take number, so this bound also limits that
    // allocation.
    if (t.take >= kMaxOwnTakes) return OwnGestureDamage::badTemplates;
    if (!std::all_of(t.shape.features.begin(), t.shape.features.end(),
                     [](float v) { return std::isfinite(v); }))
      return OwnGestureDamage::nonFinite;
  }
  return std::nullopt;
}

}  // namespace gestly::settings
