#include "settings/settings_json.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

namespace gestly::settings {
namespace {

using Json = nlohmann::json;

// The JSON grammar of a number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, matched against the whole of
// `token`.
bool isJsonNumber(std::string_view token) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
    return i > start;
  };
  if (i < token.size() && token[i] == '-') ++i;
  if (i < token.size() && token[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < token.size() && token[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == token.size();
}

// nlohmann/json rejects a whole document when one number is too large for a double (1e400, or an integer
// of a few hundred digits), yet such a file is valid JSON and must only lose the field that holds it. So
// before parsing, every number token outside strings that would overflow is replaced by the largest finite
// double of the same sign: a hold time still clamps to 1.5 (or 0.3), a key code or modifier set is still out
// of range. Only tokens that are JSON numbers already are replaced, so the text stays valid or invalid as
// it was. Returns nullopt when nothing needs replacing.
std::optional<std::string> saturateHugeNumbers(std::string_view text) {
  std::optional<std::string> result;
  std::size_t copied = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        i += 2;
        continue;
      }
      if (c == '"') inString = false;
      ++i;
      continue;
    }
    if (c == '"') {
      inString = true;
      ++i;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() &&
           (text[end] == '-' || text[end] == '+' || text[end] == '.' || text[end] == 'e' ||
            text[end] == 'E' || (text[end] >= '0' && text[end] <= '9'))) {
      ++end;
    }
    const std::string_view token = text.substr(i, end - i);
    if (isJsonNumber(token)) {
      const std::string copy(token);
      const double value = std::strtod(copy.c_str(), nullptr);
      if (std::isinf(value)) {
        if (!result) result.emplace();
        result->append(text.substr(copied, i - copied));
        result->append(value < 0 ? "-1.7976931348623157e308" : "1.7976931348623157e308");
        copied = end;
      }
    }
    i = end;
  }
  if (result) result->append(text.substr(copied));
  return result;
}

const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<bool> readBool(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<std::string> readString(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<double> readNumber(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

// A whole number from 0 to `max`. A number written with a fraction counts when its value is whole (36.0),
// as an integer does in JSON Schema; anything else, including values past `max`, is unusable. Never wraps.
std::optional<std::uint64_t> readWhole(const Json& object, const char* key, std::uint64_t max) {
  const Json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    if (n <= max) return n;
  } else if (value->is_number_integer()) {
    const auto n = value->get<std::int64_t>();  // the parser gives negative numbers (and -0) this type
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint64_t>(n);
  } else if (value->is_number_float()) {
    const auto d = value->get<double>();
    // 2^64 as a double: every whole double below it fits in 64 bits.
    constexpr double kTwoTo64 = 18446744073709551616.0;
    if (d >= 0 && d < kTwoTo64 && std::floor(d) == d) {
      const auto n = static_cast<std::uint64_t>(d);
      if (n <= max) return n;
    }
  }
  return std::nullopt;
}

std::optional<KeyStroke> readKeyStroke(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto keyCode = readWhole(object, "keyCode", std::numeric_limits<std::uint16_t>::max());
  auto modifiers = readWhole(object, "modifiers", std::numeric_limits<std::uint64_t>::max());
  auto label = readString(object, "label");
  if (!keyCode || !modifiers || !label) return std::nullopt;
  return KeyStroke{static_cast<std::uint16_t>(*keyCode), *modifiers, std::move(*label)};
}

GestureAction readGestureAction(const Json& object) {
  GestureAction action;
  if (!object.is_object()) return action;
  if (auto kind = readString(object, "kind"))
    action.kind = actionKindFromRawValue(*kind).value_or(ActionKind::url);
  action.url = readString(object, "url").value_or("");
  action.command = readString(object, "command").value_or("");
  if (const Json* key = member(object, "key")) action.key = readKeyStroke(*key);
  return action;
}

GestureSetting readGestureSetting(const Json& object) {
  GestureSetting setting;
  setting.enabled = readBool(object, "enabled").value_or(false);
  if (const Json* action = member(object, "action")) setting.action = readGestureAction(*action);
  return setting;
}

// One entry that is not an object makes the whole map unreadable, so the defaults stand alone.
std::map<std::string, GestureSetting> readGestures(const Json& object) {
  std::map<std::string, GestureSetting> read;
  if (!object.is_object()) return read;
  for (const auto& [key, value] : object.items()) {
    if (!value.is_object()) return {};
    read.insert_or_assign(key, readGestureSetting(value));
  }
  return read;
}

Json toJson(const KeyStroke& key) {
  return Json{{"keyCode", key.keyCode}, {"label", key.label}, {"modifiers", key.modifiers}};
}

Json toJson(const GestureAction& action) {
  Json object{{"command", action.command}, {"kind", std::string(rawValue(action.kind))}, {"url", action.url}};
  if (action.key) object["key"] = toJson(*action.key);
  return object;
}

Json toJson(const GestureSetting& setting) {
  return Json{{"action", toJson(setting.action)}, {"enabled", setting.enabled}};
}

}  // namespace

std::optional<Settings> readSettings(std::string_view json) {
  // Duplicate keys: the last one wins, as in most JSON readers.
  Json root;
  if (auto saturated = saturateHugeNumbers(json)) {
    root = Json::parse(*saturated, nullptr, false);
  } else {
    root = Json::parse(json, nullptr, false);
  }
  if (root.is_discarded() || !root.is_object()) return std::nullopt;

  Settings settings;
  settings.watching = readBool(root, "watching").value_or(true);
  settings.sound = readBool(root, "sound").value_or(true);
  settings.hud = readBool(root, "hud").value_or(true);
  settings.cameraID = readString(root, "cameraID");

  double holdTime = readNumber(root, "holdTime").value_or(0.5);
  if (std::isnan(holdTime)) holdTime = 0.5;  // JSON cannot spell NaN; kept out of the clamp all the same
  settings.holdTime = std::min(std::max(holdTime, kMinHoldTime), kMaxHoldTime);

  settings.gestures = Settings::defaultGestures();
  if (const Json* gestures = member(root, "gestures")) {
    for (auto& [key, setting] : readGestures(*gestures))
      settings.gestures.insert_or_assign(key, std::move(setting));
  }
  return settings;
}

std::string writeSettings(const Settings& settings) {
  Json gestures = Json::object();
  for (const auto& [key, setting] : settings.gestures) gestures[key] = toJson(setting);
  // A non-finite hold time (only a caller can make one) is written as null and reads back as the default.
  Json root{{"gestures", std::move(gestures)},
            {"holdTime", settings.holdTime},
            {"hud", settings.hud},
            {"sound", settings.sound},
            {"watching", settings.watching}};
  if (settings.cameraID) root["cameraID"] = *settings.cameraID;
  // nlohmann::json keeps object keys in a std::map, so they come out sorted; it never escapes '/'.
  std::string text = root.dump(2, ' ', false, Json::error_handler_t::replace);
  text += '\n';
  return text;
}

}  // namespace gestly::settings
