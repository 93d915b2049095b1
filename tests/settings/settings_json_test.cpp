/*
 * Checks the settings value and its JSON form in both directions. Text goes through readSettings
 * into a Settings, whose lookups are then compared, and a Settings goes through writeSettings into
 * text that is searched or read back. The reader gives no value for text that is not one JSON
 * object; within an object, a bad field costs that field or, for a gesture entry of the wrong
 * type, the gesture map. Poses absent from the map are filled in from the defaults. Each test
 * builds its own values, so their order does not matter.
 */
#include "settings/settings_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "settings/settings.h"

namespace gestly::settings {
namespace {

using recognition::Pose;

// The file written at first run when a dictation app is installed: every value in its order, with our
// own whitespace.
const std::string kFirstRunFile = R"({
  "gestures": {
    "horns": {
      "action": {
        "command": "",
        "kind": "url",
        "url": ""
      },
      "enabled": false
    },
    "openPalm": {
      "action": {
        "command": "",
        "kind": "url",
        "url": "dictate://start"
      },
      "enabled": true
    },
    "peace": {
      "action": {
        "command": "",
        "kind": "url",
        "url": ""
      },
      "enabled": false
    },
    "thumbsDown": {
      "action": {
        "command": "",
        "key": {
          "keyCode": 53,
          "label": "Esc",
          "modifiers": 0
        },
        "kind": "key",
        "url": ""
      },
      "enabled": false
    },
    "thumbsUp": {
      "action": {
        "command": "",
        "key": {
          "keyCode": 36,
          "label": "Return",
          "modifiers": 0
        },
        "kind": "key",
        "url": ""
      },
      "enabled": false
    }
  },
  "holdTime": 0.5,
  "hud": true,
  "sound": true,
  "watching": true
}
)";

// Unreadable text is recorded as a failure and replaced by the defaults, so the calling test goes
// on to its other cases. The recorded failure matters where the expected result is itself a
// default, since the comparison alone would then pass.
Settings read(const std::string& json) {
  std::optional<Settings> settings = readSettings(json);
  EXPECT_TRUE(settings.has_value()) << json;
  return settings.value_or(Settings());
}

// A settings file whose only content is one key stroke object for thumbsUp.
std::string withKey(const std::string& keyObject) {
  // The four closing braces end the action, the thumbsUp entry, the gestures map and the root.
  // Both enabled = true and url = "u" differ from the thumbsUp defaults, so a caller can tell a
  // kept entry from one that was replaced.
  return R"({"gestures": {"thumbsUp": {"enabled": true, "action": {"kind": "key", "url": "u", "key": )" +
         keyObject + "}}}}";
}

TEST(SettingsDefaults, MatchTheBuiltInTable) {
  const Settings settings;
  EXPECT_TRUE(settings.watching);
  EXPECT_EQ(settings.holdTime, 0.5);
  EXPECT_TRUE(settings.sound);
  EXPECT_TRUE(settings.hud);
  EXPECT_FALSE(settings.cameraID);
  ASSERT_EQ(settings.gestures.size(), 5u);
  // The braces fill an action in the order kind, url, command, key, and a key stroke in the order
  // keyCode, modifiers, label. The written file sorts these names alphabetically instead, so the
  // two orders must not be mixed up.
  EXPECT_EQ(settings[Pose::openPalm], (GestureSetting{true, {ActionKind::url, "dictate://start", "", {}}}));
  EXPECT_EQ(settings[Pose::thumbsUp],
            (GestureSetting{false, {ActionKind::key, "", "", KeyStroke{36, 0, "Return"}}}));
  EXPECT_EQ(settings[Pose::peace], GestureSetting{});
  EXPECT_EQ(settings[Pose::horns], GestureSetting{});
  EXPECT_EQ(settings[Pose::thumbsDown],
            (GestureSetting{false, {ActionKind::key, "", "", KeyStroke{53, 0, "Esc"}}}));
  EXPECT_EQ(settings.enabledPoses(), std::set<Pose>{Pose::openPalm});
  EXPECT_EQ(std::string(dictationURL), "dictate://start");
}

// Lookup does not fall back to the built-in table: openPalm is enabled by default, yet once the
// map is cleared it comes back disabled and with an empty action. Filling in defaults is the
// reader's work, not the lookup's.
TEST(SettingsLookup, MissingPoseGivesTheDisabledEmptyEntry) {
  Settings settings;
  settings.gestures.clear();
  EXPECT_EQ(settings[Pose::openPalm], GestureSetting{});
  EXPECT_TRUE(settings.enabledPoses().empty());
}

TEST(SettingsLookup, EnabledPosesCountOnlyTheFlag) {
  Settings settings;
  settings.gestures["thumbsUp"] = GestureSetting{true, GestureAction{}};
  // An enabled entry whose key is no pose's raw value adds nothing to the set. The thumbsUp entry
  // above counts although its action is empty, and openPalm is there from the defaults.
  settings.gestures["mystery"] = GestureSetting{true, GestureAction{}};
  EXPECT_EQ(settings.enabledPoses(), (std::set<Pose>{Pose::openPalm, Pose::thumbsUp}));
}

TEST(ActionKindRawValue, IsAnExactCaseSensitiveMatch) {
  EXPECT_EQ(actionKindFromRawValue("url"), ActionKind::url);
  EXPECT_EQ(actionKindFromRawValue("command"), ActionKind::command);
  EXPECT_EQ(actionKindFromRawValue("key"), ActionKind::key);
  EXPECT_EQ(actionKindFromRawValue("Key"), std::nullopt);
  EXPECT_EQ(actionKindFromRawValue(" key"), std::nullopt);
  EXPECT_EQ(actionKindFromRawValue(""), std::nullopt);
}

TEST(SettingsEquality, EveryFieldCounts) {
  // Each entry alters one thing in a default Settings, so a field left out of the comparison shows
  // up as a failure under its own name. The hold time moves by the smallest step a double allows,
  // which means that equality has no tolerance.
  const std::vector<std::pair<const char*, std::function<void(Settings&)>>> changes = {
      {"watching", [](Settings& s) { s.watching = false; }},
      {"sound", [](Settings& s) { s.sound = false; }},
      {"hud", [](Settings& s) { s.hud = false; }},
      {"holdTime", [](Settings& s) { s.holdTime = std::nextafter(0.5, 1.0); }},
      {"cameraID present", [](Settings& s) { s.cameraID = ""; }},
      {"unknown gesture key", [](Settings& s) { s.gestures["wave"] = GestureSetting{}; }},
      {"missing gesture key", [](Settings& s) { s.gestures.erase("peace"); }},
      {"enabled", [](Settings& s) { s.gestures["peace"].enabled = true; }},
      {"kind", [](Settings& s) { s.gestures["peace"].action.kind = ActionKind::command; }},
      {"url", [](Settings& s) { s.gestures["peace"].action.url = " "; }},
      {"command", [](Settings& s) { s.gestures["peace"].action.command = "x"; }},
      {"key present", [](Settings& s) { s.gestures["peace"].action.key = KeyStroke{}; }},
      {"key absent", [](Settings& s) { s.gestures["thumbsUp"].action.key.reset(); }},
      {"keyCode", [](Settings& s) { s.gestures["thumbsUp"].action.key->keyCode = 37; }},
      {"modifiers", [](Settings& s) { s.gestures["thumbsUp"].action.key->modifiers = kShiftMask; }},
      {"label", [](Settings& s) { s.gestures["thumbsUp"].action.key->label = "Enter"; }},
  };
  for (const auto& [name, change] : changes) {
    Settings changed;
    change(changed);
    EXPECT_NE(changed, Settings()) << name;
    // The copy guards the other direction: a comparison that reported everything as different
    // would satisfy the check above but fail here.
    Settings copy = changed;
    EXPECT_EQ(copy, changed) << name;
  }
  // The table only sets an absent camera against a present one; two present cameras must also
  // differ by their text.
  Settings camera;
  camera.cameraID = "a";
  Settings otherCamera;
  otherCamera.cameraID = "b";
  EXPECT_NE(camera, otherCamera);
}

TEST(SettingsWriter, WritesTheFirstRunFileInKeyOrder) {
  // Compared byte for byte, so indentation, key order and the final newline are all fixed. The
  // unset camera has no line at all in the expected text.
  EXPECT_EQ(writeSettings(Settings()), kFirstRunFile);
}

TEST(SettingsWriter, WritesSlashesPlainlyAndPresentOptionalsAsValues) {
  Settings settings;
  settings.cameraID = "usb/046d:0825";
  settings.gestures["peace"].action = {ActionKind::command, "https://example.org/a/b", "open ~/x/y",
                                       KeyStroke{1, 2, "⇧A"}};
  const std::string text = writeSettings(settings);
  EXPECT_NE(text.find(R"("url": "https://example.org/a/b")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("command": "open ~/x/y")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("cameraID": "usb/046d:0825")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("label": "⇧A")"), std::string::npos) << text;
  // Looks for a backslash followed by a slash, an escape that JSON allows but that would make
  // addresses and paths hard to edit by hand.
  EXPECT_EQ(text.find("\\/"), std::string::npos) << text;
  // Poses such as horns have no key stroke here, so an absent optional has to be left out rather
  // than written as null.
  EXPECT_EQ(text.find("null"), std::string::npos) << text;
  // "cameraID" sorts before "gestures".
  EXPECT_LT(text.find("cameraID"), text.find("gestures"));
}

TEST(SettingsWriter, UnknownGestureKeysSortWithThePoses) {
  Settings settings;
  settings.gestures["aardvark"] = GestureSetting{true, {}};
  settings.gestures["wave"] = GestureSetting{};
  const std::string text = writeSettings(settings);
  std::vector<std::size_t> at;
  // Listed in the order expected in the text, with the two unknown names at either end, so that
  // writing the poses first and the unknown keys after them would fail.
  for (const char* key : {"aardvark", "horns", "openPalm", "peace", "thumbsDown", "thumbsUp", "wave"}) {
    at.push_back(text.find(std::string("\"") + key + "\""));
    // A name that is not found gives npos, the largest size_t. Without this stop, a missing "wave"
    // at the end of the list would still count as sorted.
    ASSERT_NE(at.back(), std::string::npos) << key;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text;
}

TEST(SettingsRoundTrip, ReadingWhatWasWrittenGivesAnEqualValue) {
  // The first value stays at the defaults. Hold times here must lie within 0.3 to 1.5, because the
  // reader clamps and a value outside would not come back equal; 0.3 and 1.5 themselves are
  // included.
  std::vector<Settings> values(6);
  values[1].watching = false;
  values[1].sound = false;
  values[1].hud = false;
  values[1].holdTime = 0.3;
  values[1].cameraID = "";
  // About 0.8333, inside the clamped range, so a difference after reading can only come from lost
  // digits.
  values[2].holdTime = 1.0 / 3.0 + 0.5;  // needs all 17 digits
  values[2].cameraID = "/dev/v4l/by-id/usb-Cam \"HD\"\\x";
  values[3].holdTime = 1.5;
  // 65535 and ~0ULL are the largest key code and modifier mask that the reader accepts. The url
  // and command carry outer spaces, a tab and a newline, which must not be trimmed.
  values[3].gestures["thumbsUp"] = {
      true, {ActionKind::key, "  spaced  ", "\techo 'hi'\n", KeyStroke{65535, ~0ULL, ""}}};
  // The length of 8 is needed: built from the literal alone, the string would end at the NUL and
  // hold just "nul".
  values[3].gestures["peace"] = {true, {ActionKind::command, "", std::string("nul\0byte", 8), std::nullopt}};
  values[4].gestures["wave"] = {true, {ActionKind::key, "x", "y", KeyStroke{0, 0, "é 👍"}}};
  values[4].gestures[""] = GestureSetting{};
  values[5].holdTime = std::nextafter(0.3, 1.0);
  values[5].gestures["horns"].action.kind = ActionKind::command;
  for (const Settings& value : values) {
    const std::string text = writeSettings(value);
    std::optional<Settings> back = readSettings(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, value) << text;
    // Writing the value that was read gives the same text again, so loading and saving an
    // unchanged file does not alter it.
    EXPECT_EQ(writeSettings(*back), text);
  }
}

// This value cannot be in the round trip list above, because it comes back with one entry more
// than it had. The changed openPalm flag shows that filling in the missing pose leaves the present
// entries alone.
TEST(SettingsRoundTrip, MissingPoseKeyComesBackAsItsDefault) {
  Settings settings;
  settings.gestures.erase("thumbsDown");
  settings.gestures["openPalm"].enabled = false;
  std::optional<Settings> back = readSettings(writeSettings(settings));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->gestures.at("thumbsDown"), Settings::defaultGestures().at("thumbsDown"));
  EXPECT_FALSE(back->gestures.at("openPalm").enabled);
}

TEST(SettingsWriter, InvalidUtf8IsReplacedNotFatal) {
  Settings settings;
  // The literal is split because a hex escape takes all the hex digits that follow it, and b is
  // one: "\xffb" would be a single escape that is out of range. The expected text below is split
  // for the same reason. The bad byte becomes U+FFFD, three bytes in UTF-8.
  settings.gestures["peace"].action.command =
      "a\xff"
      "b";
  std::optional<Settings> back = readSettings(writeSettings(settings));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->gestures["peace"].action.command,
            "a\xef\xbf\xbd"
            "b");
}

// JSON has no form for these values, yet the written text must stay readable. Infinity comes back
// as 0.5 and not as the upper limit 1.5, unlike an oversized number such as 1e400 in a file, which
// is clamped.
TEST(SettingsWriter, NonFiniteHoldTimeReadsBackAsTheDefault) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    Settings settings;
    settings.holdTime = bad;
    EXPECT_EQ(read(writeSettings(settings)).holdTime, 0.5);
  }
}

TEST(SettingsReader, FailsOnlyForTextThatIsNotAJsonObject) {
  // Besides other JSON types and cut-off text, the list holds things that lenient parsers let
  // through: a second value after the object, a trailing comma, single quotes, comments, a leading
  // zero and a raw newline in a string. Invalid UTF-8 makes the whole text unreadable here,
  // whereas the writer replaces it.
  for (const char* text : {"",
                           " ",
                           "[]",
                           "null",
                           "\"{}\"",
                           "1",
                           "true",
                           "{",
                           "{\"watching\": true",
                           "{} {}",
                           "{} x",
                           "{\"a\": 1,}",
                           "{'a': 1}",
                           "{\"a\": NaN}",
                           "{\"a\": Infinity}",
                           "{\"holdTime\": 1.e999}",
                           "{\"holdTime\": 01}",
                           "{\"holdTime\": -}",
                           "{\"cameraID\": \"\xff\"}",
                           "{\"cameraID\": \"a\nb\"}",
                           "/* c */ {}"}) {
    EXPECT_FALSE(readSettings(text)) << text;
  }
  // Whitespace around the object and a UTF-8 byte order mark before it are accepted.
  for (const char* text : {"{}", " \n{ }\t", "\xef\xbb\xbf{}"}) {
    EXPECT_TRUE(readSettings(text)) << text;
  }
}

TEST(SettingsReader, EmptyObjectIsTheDefault) {
  EXPECT_EQ(read("{}"), Settings());
}

TEST(SettingsReader, HoldTimeIsClampedAndOnlyNumbersCount) {
  // Numbers are clamped to 0.3 to 1.5, so 0.1 gives 0.3 and 9 gives 1.5, while other types give
  // the default 0.5. Numbers beyond a double's range still count as numbers: 1e400 ends at 1.5,
  // -1e400 at 0.3, and 1e-400 is too small to hold and ends at 0.3. 18446744073709551616 is 2^64,
  // one more than an unsigned 64-bit integer can hold.
  const std::vector<std::pair<const char*, double>> cases = {
      {"0.1", 0.3},    {"9", 1.5},
      {"1", 1.0},      {"1.0", 1.0},
      {"0.75", 0.75},  {"0.3", 0.3},
      {"1.5", 1.5},    {"-1", 0.3},
      {"0", 0.3},      {"-0.0", 0.3},
      {"1e400", 1.5},  {"-1e400", 0.3},
      {"1e-400", 0.3}, {"18446744073709551616", 1.5},
      {"1e309", 1.5},  {"\"1\"", 0.5},
      {"null", 0.5},   {"true", 0.5},
      {"[1]", 0.5},    {"{}", 0.5},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(read(std::string(R"({"holdTime": )") + value + "}").holdTime, expected) << value;
  }
  // A 1 followed by 400 zeros is too large for a double without having an exponent, so spotting
  // large exponents is not enough to handle it.
  const std::string longInteger = "{\"holdTime\": 1" + std::string(400, '0') + "}";
  EXPECT_EQ(read(longInteger).holdTime, 1.5);
}

TEST(SettingsReader, FlagsAndCameraTakeDefaultsForOtherTypes) {
  for (const char* value : {"\"false\"", "0", "1", "null", "[]", "{}", "\"\""}) {
    // The same value goes into all four fields, since what is wrong for a flag may be right for
    // the camera. Neither 0 nor "false" turns a flag off; only a JSON boolean is taken.
    const std::string text = std::string(R"({"watching": )") + value + R"(, "sound": )" + value +
                             R"(, "hud": )" + value + R"(, "cameraID": )" + value + "}";
    const Settings settings = read(text);
    EXPECT_TRUE(settings.watching) << value;
    EXPECT_TRUE(settings.sound) << value;
    EXPECT_TRUE(settings.hud) << value;
    if (value[0] == '"') {
      // A string is a usable camera, whatever it says.
      EXPECT_EQ(settings.cameraID, std::string(value + 1, std::strlen(value) - 2)) << value;
    } else {
      EXPECT_FALSE(settings.cameraID) << value;
      EXPECT_EQ(writeSettings(settings).find("cameraID"), std::string::npos);
    }
  }
  // The flags above all ended at their default of true, so this shows that the reader does take
  // real values from the file.
  const Settings off = read(R"({"watching": false, "sound": false, "hud": false, "cameraID": "cam-1"})");
  EXPECT_FALSE(off.watching);
  EXPECT_FALSE(off.sound);
  EXPECT_FALSE(off.hud);
  EXPECT_EQ(off.cameraID, "cam-1");
}

// The merge is per pose: the four poses not named keep their defaults, while peace takes the flag
// and gets an empty action for the part it leaves out.
TEST(SettingsReader, GestureEntryWithOnlyAFlagMergesOverTheDefaults) {
  const Settings settings = read(R"({"gestures": {"peace": {"enabled": true}}})");
  EXPECT_EQ(settings[Pose::peace], (GestureSetting{true, GestureAction{}}));
  for (const char* key : {"openPalm", "thumbsUp", "horns", "thumbsDown"}) {
    EXPECT_EQ(settings.gestures.at(key), Settings::defaultGestures().at(key)) << key;
  }
  EXPECT_EQ(settings.enabledPoses(), (std::set<Pose>{Pose::openPalm, Pose::peace}));
}

TEST(SettingsReader, OneNonObjectEntryEmptiesTheWholeGestureMap) {
  for (const char* entry : {"1", "null", "true", "\"x\"", "[]"}) {
    // The entries around the bad one are valid but are lost with it: openPalm returns to its
    // default, enabled, and wave disappears. The emptied map is then filled with the default
    // poses, which is why the result equals the defaults.
    const std::string text = std::string(R"({"gestures": {"openPalm": {"enabled": false}, "peace": )") +
                             entry + R"(, "wave": {"enabled": true}}})";
    const Settings settings = read(text);
    EXPECT_EQ(settings.gestures, Settings::defaultGestures()) << entry;
    EXPECT_FALSE(settings[Pose::peace].enabled);
  }
  // A gestures value that is not an object ends the same way as a map with one bad entry.
  for (const char* gestures : {"[]", "null", "1", "\"openPalm\"", "[{\"enabled\": true}]"}) {
    EXPECT_EQ(read(std::string(R"({"gestures": )") + gestures + "}").gestures, Settings::defaultGestures())
        << gestures;
  }
}

// An entry that is present is not merged with its pose's built-in values. Unusable or missing
// fields become those of an empty entry: not enabled, kind url, empty texts and no key.
TEST(SettingsReader, EntryFieldsFallBackOneByOne) {
  const Settings settings = read(R"({"gestures": {
      "openPalm": {"enabled": false, "action": {"kind": "shell", "command": "say hi", "extra": 1}},
      "thumbsUp": {"enabled": "yes", "action": 7},
      "peace": {"enabled": true, "action": {"kind": "Command", "url": 5, "command": null}},
      "horns": {"enabled": true, "action": {"kind": "command", "url": "u", "command": "c"}},
      "thumbsDown": {},
      "wave": {"enabled": true, "action": "open"}}})");
  // The unknown kind "shell" becomes url and the missing url stays empty instead of turning into
  // the default dictation address; the command beside them is kept.
  EXPECT_EQ(settings[Pose::openPalm], (GestureSetting{false, {ActionKind::url, "", "say hi", {}}}));
  // The default Return key does not come back here, although thumbsUp has one in the built-in
  // table. "yes" is not a boolean, so the flag is false.
  EXPECT_EQ(settings[Pose::thumbsUp], GestureSetting{});
  EXPECT_EQ(settings[Pose::peace], (GestureSetting{true, GestureAction{}}));
  EXPECT_EQ(settings[Pose::horns], (GestureSetting{true, {ActionKind::command, "u", "c", {}}}));
  EXPECT_EQ(settings[Pose::thumbsDown], GestureSetting{});
  // An action that is not an object costs only the action.
  EXPECT_EQ(settings.gestures.at("wave"), (GestureSetting{true, GestureAction{}}));
}

TEST(SettingsReader, KeyStrokeNeedsAllThreeFieldsInRange) {
  const KeyStroke typical{36, kCommandMask | kShiftMask, "⇧⌘↩"};
  // Whole numbers count however they are written, so 36.0 and 1.179648e6 pass while 1.5 does not.
  // Range is checked before narrowing: 4294967332 is 2^32 + 36 and would turn into a valid 36 if
  // cut to 32 bits, and 65536 would turn into 0 in 16 bits. For modifiers 2^64 - 1 is the last
  // good value; 2^64 is refused both as an integer and as 1.8446744073709552e19. 1e-400 is too
  // small for a double and reads as 0, so it is accepted.
  const std::vector<std::pair<std::string, std::optional<KeyStroke>>> cases = {
      {R"({"keyCode": 36, "modifiers": 1179648, "label": "⇧⌘↩"})", typical},
      {R"({"keyCode": 36, "modifiers": 1179648, "label": "⇧⌘↩", "extra": true})", typical},
      {R"({"keyCode": 36.0, "modifiers": 1.179648e6, "label": "⇧⌘↩"})", typical},
      {R"({"keyCode": 0, "modifiers": 0, "label": ""})", KeyStroke{0, 0, ""}},
      {R"({"keyCode": -0, "modifiers": -0.0, "label": ""})", KeyStroke{0, 0, ""}},
      {R"({"keyCode": 65535, "modifiers": 18446744073709551615, "label": "x"})",
       KeyStroke{65535, ~0ULL, "x"}},
      {R"({"keyCode": 36, "label": "Return"})", std::nullopt},
      {R"({"modifiers": 0, "label": "Return"})", std::nullopt},
      {R"({"keyCode": 36, "modifiers": 0})", std::nullopt},
      {R"({"keyCode": 65536, "modifiers": 0, "label": "x"})", std::nullopt},
      {R"({"keyCode": 4294967332, "modifiers": 0, "label": "x"})", std::nullopt},
      {R"({"keyCode": -1, "modifiers": 0, "label": "x"})", std::nullopt},
      {R"({"keyCode": 1.5, "modifiers": 0, "label": "x"})", std::nullopt},
      {R"({"keyCode": 1e400, "modifiers": 0, "label": "x"})", std::nullopt},
      {R"({"keyCode": -1e400, "modifiers": 0, "label": "x"})", std::nullopt},
      {R"({"keyCode": 1e-400, "modifiers": 0, "label": "x"})", KeyStroke{0, 0, "x"}},
      {R"({"keyCode": "36", "modifiers": 0, "label": "x"})", std::nullopt},
      {R"({"keyCode": null, "modifiers": 0, "label": "x"})", std::nullopt},
      {R"({"keyCode": true, "modifiers": 0, "label": "x"})", std::nullopt},
      {R"({"keyCode": 36, "modifiers": 18446744073709551616, "label": "x"})", std::nullopt},
      {R"({"keyCode": 36, "modifiers": 1.8446744073709552e19, "label": "x"})", std::nullopt},
      {R"({"keyCode": 36, "modifiers": -1, "label": "x"})", std::nullopt},
      {R"({"keyCode": 36, "modifiers": -9223372036854775808, "label": "x"})", std::nullopt},
      {R"({"keyCode": 36, "modifiers": 0.5, "label": "x"})", std::nullopt},
      {R"({"keyCode": 36, "modifiers": 1e400, "label": "x"})", std::nullopt},
      {R"({"keyCode": 36, "modifiers": 0, "label": 7})", std::nullopt},
      {R"({"keyCode": 36, "modifiers": 0, "label": null})", std::nullopt},
      {"[36, 0, \"x\"]", std::nullopt},
      {"\"Return\"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& [key, expected] : cases) {
    // A refused key stroke gives no key at all; neither a half-filled stroke nor the default
    // Return takes its place.
    const Settings settings = read(withKey(key));
    const GestureSetting entry = settings[Pose::thumbsUp];
    EXPECT_EQ(entry.action.key, expected) << key;
    // The rest of the action is kept, including its kind.
    EXPECT_TRUE(entry.enabled) << key;
    EXPECT_EQ(entry.action.kind, ActionKind::key) << key;
    EXPECT_EQ(entry.action.url, "u") << key;
  }
}

TEST(SettingsReader, UnknownGestureKeysSurviveAndNeverEnablePoses) {
  const std::string text =
      R"({"gestures": {"wave": {"enabled": true, "action": {"kind": "command", "command": "ls"}}}})";
  const Settings settings = read(text);
  // The five default poses plus wave.
  EXPECT_EQ(settings.gestures.size(), 6u);
  EXPECT_EQ(settings.gestures.at("wave"), (GestureSetting{true, {ActionKind::command, "", "ls", {}}}));
  // The wave entry is enabled, but its name maps to no pose, so the set holds just the default
  // openPalm.
  EXPECT_EQ(settings.enabledPoses(), std::set<Pose>{Pose::openPalm});
  EXPECT_NE(settings, Settings());
  // The unknown gesture must survive a save as well, or the first change made in the program would
  // delete it from the user's file.
  EXPECT_EQ(read(writeSettings(settings)), settings);
}

TEST(SettingsReader, UnknownObjectKeysAreDropped) {
  // One unknown name at each of three levels: the root, a gesture entry and an action. Names
  // directly under gestures are different, as they are map keys and are kept.
  const Settings settings = read(R"({"colour": "red", "gestures": {"peace": {"enabled": true, "note": 1,
      "action": {"kind": "url", "url": "https://a/", "target": "_blank"}}}})");
  const std::string text = writeSettings(settings);
  for (const char* dropped : {"colour", "note", "target"}) {
    EXPECT_EQ(text.find(dropped), std::string::npos) << dropped;
  }
  EXPECT_EQ(settings[Pose::peace], (GestureSetting{true, {ActionKind::url, "https://a/", "", {}}}));
}

TEST(SettingsReader, DuplicateKeysTakeTheLastValue) {
  // Both hold times are in range, so clamping cannot hide which one was taken. The first peace
  // value is not an object and would empty the gesture map if it were looked at; the later one
  // replaces it before that rule applies.
  const Settings settings =
      read(R"({"holdTime": 1.0, "holdTime": 0.8, "gestures": {"peace": 1, "peace": {"enabled": true}}})");
  EXPECT_EQ(settings.holdTime, 0.8);
  EXPECT_TRUE(settings[Pose::peace].enabled);
}

TEST(SettingsReader, HugeNumbersOnlyChangeTheirOwnField) {
  // Number-like text inside strings is left alone; a huge number anywhere else costs only its field.
  const Settings settings = read(
      R"({"cameraID": "1e400", "extra": [1e999, -2e500, {"x": 1e400}], "holdTime": 0.7, )"
      R"("gestures": {"peace": {"enabled": true, "action": {"command": "echo 1e400 \"2e999\"", "kind": 1e400}}}})");
  EXPECT_EQ(settings.cameraID, "1e400");
  EXPECT_EQ(settings.holdTime, 0.7);
  // The kind given as 1e400 falls back to url, while the flag and the command beside it are kept,
  // digits and quotes included.
  EXPECT_EQ(settings[Pose::peace], (GestureSetting{true, {ActionKind::url, "", "echo 1e400 \"2e999\"", {}}}));
}

}  // namespace
}  // namespace gestly::settings
