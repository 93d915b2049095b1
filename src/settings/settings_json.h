// The JSON form of the settings records: the reader that builds them from a settings file's text and the
// writer that makes that text.
//
// Reading is forgiving: only text that is not JSON, or whose top level is not an object, fails; every other
// problem falls back field by field to the defaults, and hold times are clamped to 0.3..1.5; an own gesture
// that cannot be used is left out whole. Writing gives sorted keys, one key per line, slashes unescaped; an
// own gesture's shapes are base64 of their float32 features, little-endian. Pure functions on values; any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace gestly::settings {

inline constexpr double kMinHoldTime = 0.3;
inline constexpr double kMaxHoldTime = 1.5;

// nullopt only for text that is not JSON or whose top level is not an object.
std::optional<Settings> readSettings(std::string_view json);
// The same, telling in `notices` (cleared first) which own gestures were left out and why. A damaged own
// gesture costs only itself: the rest of the file reads as usual.
std::optional<Settings> readSettings(std::string_view json, std::vector<OwnGestureNotice>& notices);
// Pretty-printed, keys in ascending order, "cameraID" and "key" left out when absent, ending in a line feed.
// Text that is not valid UTF-8 is written with U+FFFD in place of the bad bytes rather than failing.
std::string writeSettings(const Settings& settings);

}  // namespace gestly::settings
