#include "settings/settings_json.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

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

constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kShapeBytes = recognition::kOwnFeatureCount * sizeof(float);
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);

// A shape's features as base64 of float32, little-endian whatever the host: about a quarter of the size of
// the same numbers in decimals, and exact, so a stored gesture's spread comes back to the last bit.
std::string encodeShape(const recognition::OwnShape& shape) {
  std::array<std::uint8_t, kShapeBytes> bytes{};
  for (std::size_t i = 0; i < shape.features.size(); ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(shape.features[i]);
    for (std::size_t b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  std::string text;
  text.reserve((kShapeBytes + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    std::uint32_t group = std::uint32_t{bytes[i]} << 16U;
    if (left > 1) group |= std::uint32_t{bytes[i + 1]} << 8U;
    if (left > 2) group |= bytes[i + 2];
    text += kBase64[(group >> 18U) & 63U];
    text += kBase64[(group >> 12U) & 63U];
    text += left > 1 ? kBase64[(group >> 6U) & 63U] : '=';
    text += left > 2 ? kBase64[group & 63U] : '=';
  }
  return text;
}

// Absent unless `text` is padded base64 of exactly one shape's bytes.
std::optional<recognition::OwnShape> decodeShape(std::string_view text) {
  if (text.size() != (kShapeBytes + 2) / 3 * 4) return std::nullopt;
  std::array<std::uint8_t, kShapeBytes> bytes{};
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t group = 0;
    std::size_t padding = 0;
    for (std::size_t c = 0; c < 4; ++c) {
      const char ch = text[i + c];
      std::uint32_t value = 0;
      if (ch == '=' && i + 4 == text.size() && c >= 2) {
        ++padding;
      } else {
        const std::size_t at = kBase64.find(ch);
        if (at == std::string_view::npos || padding > 0) return std::nullopt;
        value = static_cast<std::uint32_t>(at);
      }
      group = (group << 6U) | value;
    }
    for (std::size_t b = 0; b < 3 - padding; ++b) {
      if (out == bytes.size()) return std::nullopt;
      bytes[out++] = static_cast<std::uint8_t>(group >> (16 - 8 * b));
    }
  }
  if (out != bytes.size()) return std::nullopt;
  recognition::OwnShape shape;
  for (std::size_t i = 0; i < shape.features.size(); ++i) {
    std::uint32_t bits = 0;
    for (std::size_t b = 0; b < 4; ++b) bits |= std::uint32_t{bytes[i * 4 + b]} << (8 * b);
    shape.features[i] = std::bit_cast<float>(bits);
  }
  return shape;
}

constexpr std::array<const char*, 6> kOwnGestureKeys = {"action", "enabled", "id",
                                                        "name",   "symbol",  "templates"};

// The templates of one entry, or why they are unusable. A shape may decode to NaN or infinity: that is left
// to ownGestureProblem, which tells it apart from a malformed template.
std::optional<OwnGestureDamage> readOwnTemplates(const Json* list, std::vector<OwnTemplate>& templates) {
  if (list == nullptr || !list->is_array()) return OwnGestureDamage::badTemplates;
  if (list->size() > kMaxOwnTemplates) return OwnGestureDamage::tooManyTemplates;
  for (const Json& entry : *list) {
    if (!entry.is_object()) return OwnGestureDamage::badTemplates;
    const std::optional<std::string> features = readString(entry, "features");
    const std::optional<std::uint64_t> take = readWhole(entry, "take", kMaxOwnTakes - 1);
    std::optional<recognition::OwnShape> shape = features ? decodeShape(*features) : std::nullopt;
    if (!shape || !take) return OwnGestureDamage::badTemplates;
    templates.push_back({*shape, static_cast<std::uint8_t>(*take)});
  }
  return std::nullopt;
}

// One entry of "ownGestures"; what is read of it goes into `gesture` even when it is damaged, so the
// notice can name it.
std::optional<OwnGestureDamage> readOwnGesture(const Json& object, const std::set<std::string>& earlierIds,
                                               OwnGestureSetting& gesture) {
  if (!object.is_object()) return OwnGestureDamage::notAnObject;
  const std::optional<std::string> id = readString(object, "id");
  const std::optional<std::string> name = readString(object, "name");
  gesture.id = id.value_or("");
  gesture.name = name.value_or("");
  if (!id) return OwnGestureDamage::badId;
  if (!name) return OwnGestureDamage::badName;
  gesture.symbol = readString(object, "symbol").value_or("");
  gesture.enabled = readBool(object, "enabled").value_or(false);
  if (const Json* action = member(object, "action")) gesture.action = readGestureAction(*action);
  for (const auto& [key, value] : object.items()) {
    if (std::find(kOwnGestureKeys.begin(), kOwnGestureKeys.end(), key) == kOwnGestureKeys.end())
      gesture.unknownKeys[key] = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  if (auto damage = readOwnTemplates(member(object, "templates"), gesture.templates)) return damage;
  return ownGestureProblem(gesture, earlierIds);
}

std::vector<OwnGestureSetting> readOwnGestures(const Json& list, std::vector<OwnGestureNotice>& notices) {
  std::vector<OwnGestureSetting> kept;
  if (!list.is_array()) {
    notices.push_back({std::nullopt, "", "", OwnGestureDamage::notAList});
    return kept;
  }
  std::set<std::string> ids;
  for (std::size_t position = 0; position < list.size(); ++position) {
    OwnGestureSetting gesture;
    std::optional<OwnGestureDamage> damage = readOwnGesture(list[position], ids, gesture);
    if (!damage && kept.size() == kMaxOwnGestures) damage = OwnGestureDamage::tooManyGestures;
    if (damage) {
      notices.push_back({position, gesture.id, gesture.name, *damage});
      continue;
    }
    ids.insert(gesture.id);
    kept.push_back(std::move(gesture));
  }
  return kept;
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

Json toJson(const OwnGestureSetting& gesture) {
  Json object = Json::object();
  for (const auto& [key, text] : gesture.unknownKeys) {
    Json value = Json::parse(text, nullptr, false);
    if (!value.is_discarded()) object[key] = std::move(value);
  }
  Json templates = Json::array();
  for (const OwnTemplate& t : gesture.templates)
    templates.push_back(Json{{"features", encodeShape(t.shape)}, {"take", t.take}});
  object["action"] = toJson(gesture.action);
  object["enabled"] = gesture.enabled;
  object["id"] = gesture.id;
  object["name"] = gesture.name;
  object["symbol"] = gesture.symbol;
  object["templates"] = std::move(templates);
  return object;
}

}  // namespace

std::optional<Settings> readSettings(std::string_view json) {
  std::vector<OwnGestureNotice> notices;
  return readSettings(json, notices);
}

std::optional<Settings> readSettings(std::string_view json, std::vector<OwnGestureNotice>& notices) {
  notices.clear();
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
  if (const Json* own = member(root, "ownGestures")) settings.ownGestures = readOwnGestures(*own, notices);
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
  // Left out when empty, so a file without own gestures stays as it always was.
  if (!settings.ownGestures.empty()) {
    Json own = Json::array();
    for (const OwnGestureSetting& gesture : settings.ownGestures) own.push_back(toJson(gesture));
    root["ownGestures"] = std::move(own);
  }
  // nlohmann::json keeps object keys in a std::map, so they come out sorted; it never escapes '/'.
  std::string text = root.dump(2, ' ', false, Json::error_handler_t::replace);
  text += '\n';
  return text;
}

}  // namespace gestly::settings
