// Own gestures in the settings file: their form, their round trip, and a damaged entry costing only its
// own gesture.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "settings/settings_json.h"

namespace gestly::settings {
namespace {

using recognition::kOwnFeatureCount;
using recognition::OwnShape;

// A shape unlike that of any other seed, with negative values and a fraction no decimal form holds exactly.
OwnShape shapeOf(int seed) {
  OwnShape shape;
  // The seed shifts the phase of a sine and the index moves along it, so every value lies between
  // 0.3 - 1.7 = -1.4 and 0.3 + 1.7 = 2.0. The same seed gives the same bits again, which lets a
  // test rebuild a shape and compare it with what was read.
  for (std::size_t i = 0; i < kOwnFeatureCount; ++i)
    shape.features[i] = static_cast<float>(std::sin(seed * 7.31 + static_cast<double>(i)) * 1.7 + 0.3);
  return shape;
}

// Template t holds shapeOf(t) and belongs to take t % takes: with the default of 3, templates 0 to
// 4 fall to takes 0, 1, 2, 0, 1. Zero templates leaves the list empty for callers that add their
// own. With one or more templates, takes must not be 0, as it is the divisor.
OwnGestureSetting ownGesture(const std::string& id, int templates, int takes = 3) {
  OwnGestureSetting gesture;
  gesture.id = id;
  gesture.name = "Wave " + id;
  gesture.symbol = "👋";
  gesture.enabled = true;
  gesture.action = {ActionKind::command, "", "notify-send \"hi\" /tmp", std::nullopt};
  for (int t = 0; t < templates; ++t)
    gesture.templates.push_back({shapeOf(t), static_cast<std::uint8_t>(t % takes)});
  return gesture;
}

// The features of one template, written as the writer would.
std::string featuresOf(const OwnShape& shape) {
  Settings settings;
  // Starting without templates makes the shape pushed next the only one in the text, so the first
  // features key found below is the right one.
  settings.ownGestures.push_back(ownGesture("x", 0));
  settings.ownGestures[0].templates.push_back({shape, 0});
  const std::string text = writeSettings(settings);
  // 13 is the length of the searched text, from the key's opening quote to the value's. The result
  // therefore starts at the first Base64 character and runs to the next quote, which Base64 itself
  // never contains. The search depends on the writer's single space after the colon.
  const auto at = text.find("\"features\": \"") + 13;
  return text.substr(at, text.find('"', at) - at);
}

// A file with the peace gesture switched on and three own gestures, the middle one being `middle` (the
// text of one list entry). Its first and last entries read as "a" and "c".
std::string fileWithMiddle(const std::string& middle) {
  const std::string good = featuresOf(shapeOf(1));
  // These entries leave out the symbol, the enabled flag and the action, so the tests built on
  // them also need the reader to accept an entry without those keys.
  auto entry = [&](const char* id) {
    return std::string(R"({"id": ")") + id + R"(", "name": "N)" + id + R"(", "templates": [{"features": ")" +
           good + R"(", "take": 0}]})";
  };
  return R"({"gestures": {"peace": {"enabled": true}}, "holdTime": 0.8, "ownGestures": [)" + entry("a") +
         ", " + middle + ", " + entry("c") + "]}";
}

TEST(OwnGestureFile, AFileWithoutThemReadsAndWritesAsBefore) {
  const Settings plain;
  const std::string text = writeSettings(plain);
  EXPECT_EQ(text.find("ownGestures"), std::string::npos);
  std::vector<OwnGestureNotice> notices{{0, "stale", "", OwnGestureDamage::badId}};
  const std::optional<Settings> back = readSettings(text, notices);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->ownGestures.empty());
  EXPECT_TRUE(notices.empty()) << "cleared by each read";
  EXPECT_EQ(writeSettings(*back), text);
  // An empty list is the same as none, and is not written.
  EXPECT_EQ(writeSettings(readSettings(R"({"ownGestures": []})").value()), writeSettings(Settings()));
}

TEST(OwnGestureFile, AnEntryIsWrittenInKeyOrderWithItsShapesInBase64) {
  Settings settings;
  OwnGestureSetting gesture = ownGesture("own-1", 0);
  gesture.action = {ActionKind::key, "", "", KeyStroke{36, 0, "Return"}};
  gesture.templates.push_back({OwnShape{}, 2});
  settings.ownGestures.push_back(gesture);
  // Base64 turns each started group of 3 bytes into 4 characters, and a feature takes 4 bytes.
  // Five bytes, for instance, give (5 + 2) / 3 * 4 = 8 characters. The single = at the end holds
  // only while the byte count leaves a remainder of 2 when divided by 3, so a new feature count
  // may need other padding here.
  const std::string zeros = std::string((kOwnFeatureCount * 4 + 2) / 3 * 4 - 1, 'A') + "=";
  // The text runs on into the sound key, which fixes what follows the list as well as the list
  // itself. Together with the hud check at the end, this pins the place of ownGestures among the
  // top-level keys. Indentation counts too, since the search is for the exact text.
  const std::string expected = R"(  "ownGestures": [
    {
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
      "enabled": true,
      "id": "own-1",
      "name": "Wave own-1",
      "symbol": "👋",
      "templates": [
        {
          "features": ")" + zeros +
                               R"(",
          "take": 2
        }
      ]
    }
  ],
  "sound": true,)";
  const std::string text = writeSettings(settings);
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_LT(text.find("\"hud\""), text.find("\"ownGestures\""));
}

TEST(OwnGestureFile, RoundTripIsExactAndGivesBackTheSameThreshold) {
  Settings settings;
  // The id own-b goes in before own-a, so a reader or writer that sorted the gestures by id would
  // fail the comparison below.
  settings.ownGestures.push_back(ownGesture("own-b", 30));
  settings.ownGestures.push_back(ownGesture("own-a", 1, 1));
  // The id has a letter outside ASCII, a slash and a quote, so it must survive JSON escaping in
  // both directions and still be found by the lookup at the end of the test.
  OwnGestureSetting odd = ownGesture("ö/\"", 0);
  odd.name = "x";
  odd.symbol = "";
  odd.enabled = false;
  odd.action = {};
  // Values at the edges of float: negative zero, the smallest subnormal, both largest magnitudes
  // and a small number in the last slot. Going through rounded decimal text or flushing subnormals
  // to zero could change some of them.
  OwnShape extremes;
  extremes.features[0] = -0.0F;
  extremes.features[1] = std::numeric_limits<float>::denorm_min();
  extremes.features[2] = std::numeric_limits<float>::max();
  extremes.features[3] = -std::numeric_limits<float>::max();
  extremes.features[kOwnFeatureCount - 1] = 1e-7F;
  odd.templates = {{extremes, 15}, {shapeOf(9), 0}};
  settings.ownGestures.push_back(odd);
  settings.ownGestures.push_back(ownGesture("none", 0));

  const std::string text = writeSettings(settings);
  std::vector<OwnGestureNotice> notices;
  const std::optional<Settings> back = readSettings(text, notices);
  ASSERT_TRUE(back);
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(*back, settings) << "order kept, every bit of every feature";
  // Comparing the text again adds something to the comparison of values: ordinary float equality
  // takes -0.0 and 0.0 as equal, while their bytes, and so their Base64, differ. A sign lost in
  // reading would show here.
  EXPECT_EQ(writeSettings(*back), text);

  // The threshold comes back from the takes exactly as the recording made it.
  std::vector<std::vector<OwnShape>> takes(3);
  // This deals the shapes out just as ownGesture does for 30 templates and 3 takes: take 0 gets
  // seeds 0, 3, up to 27, ten in all. The grouping has to match, because the spread is worked out
  // from the takes.
  for (int t = 0; t < 30; ++t) takes[static_cast<std::size_t>(t % 3)].push_back(shapeOf(t));
  const recognition::OwnGesture recorded = recognition::makeOwnGesture(takes);
  const recognition::OwnGesture stored = back->ownGestures[0].gesture();
  EXPECT_GT(recorded.spread, 0);
  // These are exact comparisons without a tolerance. They can hold because the features come back
  // bit for bit and gesture() groups them by their stored take number.
  EXPECT_EQ(stored.spread, recorded.spread);
  EXPECT_EQ(stored.threshold, recorded.threshold);
  EXPECT_EQ(stored.templates.size(), 30u);
  EXPECT_EQ(back->ownGestures[1].gesture().spread, 0) << "one take has no spread";
  EXPECT_TRUE(back->ownGestures[3].gesture().templates.empty());
  EXPECT_EQ(back->ownGesture("ö/\"")->templates.size(), 2u);
  EXPECT_EQ(back->ownGesture("nobody"), nullptr);
}

TEST(OwnGestureFile, EqualityCountsEveryField) {
  // Each change must really alter the base gesture built below. Its first template has take 0, so
  // setting 1 differs. Its feature 229 is about 0.86, where neighbouring floats lie about 6e-8
  // apart, so adding 1e-6 is not rounded away. A new field of the setting needs a row here.
  const std::vector<std::pair<const char*, std::function<void(OwnGestureSetting&)>>> changes = {
      {"id", [](OwnGestureSetting& g) { g.id = "y"; }},
      {"name", [](OwnGestureSetting& g) { g.name = "y"; }},
      {"symbol", [](OwnGestureSetting& g) { g.symbol = "✌"; }},
      {"enabled", [](OwnGestureSetting& g) { g.enabled = false; }},
      {"action", [](OwnGestureSetting& g) { g.action.command = "y"; }},
      {"take", [](OwnGestureSetting& g) { g.templates[0].take = 1; }},
      {"feature", [](OwnGestureSetting& g) { g.templates[0].shape.features[229] += 1e-6F; }},
      {"unknown key", [](OwnGestureSetting& g) { g.unknownKeys["later"] = "1"; }},
  };
  Settings base;
  base.ownGestures.push_back(ownGesture("x", 2));
  for (const auto& [name, change] : changes) {
    // A fresh copy for each row keeps the changes apart; otherwise one early difference would hide
    // a field that equality leaves out.
    Settings changed = base;
    change(changed.ownGestures[0]);
    EXPECT_NE(changed, base) << name;
  }
  EXPECT_NE(base, Settings());
}

TEST(OwnGestureFile, ADamagedEntryLosesOnlyItsGesture) {
  const std::string good = featuresOf(shapeOf(2));
  // This keeps the length of the text but not of the data. The last 8 characters of a good value
  // end in one = and carry 5 bytes; AAAAAA== carries 4. The result is valid Base64 that is one
  // byte short, so a check on the text's length alone would let it through.
  const std::string shortOne = featuresOf(shapeOf(2)).substr(0, good.size() - 8) + "AAAAAA==";
  // The writer encodes a NaN like any other bits, so the value is well-formed Base64 of the right
  // size and can be turned down only by looking at the decoded numbers.
  const std::string nan = featuresOf([] {
    OwnShape shape = shapeOf(3);
    shape.features[100] = std::numeric_limits<float>::quiet_NaN();
    return shape;
  }());
  const std::string inf = featuresOf([] {
    OwnShape shape = shapeOf(3);
    shape.features[0] = -std::numeric_limits<float>::infinity();
    return shape;
  }());
  auto withTemplates = [](const std::string& templates) {
    return R"({"id": "b", "name": "Nb", "templates": )" + templates + "}";
  };
  // Both arguments are pasted in as raw JSON, so callers bring their own quotes. That is what lets
  // the table pass an array for the features or a quoted number for the take.
  auto withFeatures = [&](const std::string& features, const std::string& take = "0") {
    return withTemplates(R"([{"features": )" + features + R"(, "take": )" + take + "}]");
  };
  // The loop runs up to and including the limit, so the list holds one template too many. Each of
  // them is good by itself, which leaves the count as the only reason to refuse the entry.
  std::string many = "[";
  for (std::size_t i = 0; i <= kMaxOwnTemplates; ++i)
    many += std::string(i == 0 ? "" : ", ") + R"({"features": ")" + good + R"(", "take": 0})";
  many += "]";
  const std::string q = "\"" + good + "\"";
  using D = OwnGestureDamage;
  // A notice carries what could be read of the id and the name, and an empty string for one that
  // is missing or not text. An id that is too long or already used is still reported in full. The
  // duplicate case uses "a" because the first entry of fileWithMiddle has that id.
  const std::vector<std::tuple<std::string, std::string, std::string, D>> cases = {
      // entry, the id and name its notice gives, the damage
      {"7", "", "", D::notAnObject},
      {"null", "", "", D::notAnObject},
      {R"(["b", "Nb"])", "", "", D::notAnObject},
      {R"({"name": "Nb", "templates": []})", "", "Nb", D::badId},
      {R"({"id": 5, "name": "Nb", "templates": []})", "", "Nb", D::badId},
      {R"({"id": "", "name": "Nb", "templates": []})", "", "Nb", D::badId},
      {R"({"id": ")" + std::string(kMaxOwnIdBytes + 1, 'i') + R"(", "name": "Nb", "templates": []})",
       std::string(kMaxOwnIdBytes + 1, 'i'), "Nb", D::badId},
      {R"({"id": "a", "name": "Nb", "templates": []})", "a", "Nb", D::duplicateId},
      {R"({"id": "b", "templates": []})", "b", "", D::badName},
      {R"({"id": "b", "name": ["Nb"], "templates": []})", "b", "", D::badName},
      {R"({"id": "b", "name": "", "templates": []})", "b", "", D::badName},
      {R"({"id": "b", "name": "Nb"})", "b", "Nb", D::badTemplates},
      {withTemplates("{}"), "b", "Nb", D::badTemplates},
      {withTemplates(q), "b", "Nb", D::badTemplates},
      {withTemplates("[" + q + "]"), "b", "Nb", D::badTemplates},
      {withTemplates(R"([{"take": 0}])"), "b", "Nb", D::badTemplates},
      {withFeatures("\"" + shortOne + "\""), "b", "Nb", D::badTemplates},
      {withFeatures("\"" + good + "AAAA\""), "b", "Nb", D::badTemplates},
      {withFeatures("\"" + good.substr(0, good.size() - 1) + "\""), "b", "Nb", D::badTemplates},
      {withFeatures("\"" + std::string(good.size(), '=') + "\""), "b", "Nb", D::badTemplates},
      {withFeatures("\"*" + good.substr(1) + "\""), "b", "Nb", D::badTemplates},
      {withFeatures("[0.5, 1.5]"), "b", "Nb", D::badTemplates},
      {withFeatures(q, "\"0\""), "b", "Nb", D::badTemplates},
      {withFeatures(q, "-1"), "b", "Nb", D::badTemplates},
      {withFeatures(q, "0.5"), "b", "Nb", D::badTemplates},
      {withFeatures(q, std::to_string(kMaxOwnTakes)), "b", "Nb", D::badTemplates},
      {withFeatures(q, "1e400"), "b", "Nb", D::badTemplates},
      {withTemplates(R"([{"features": ")" + good + R"("}])"), "b", "Nb", D::badTemplates},
      {withFeatures("\"" + nan + "\""), "b", "Nb", D::nonFinite},
      {withFeatures("\"" + inf + "\""), "b", "Nb", D::nonFinite},
      {withTemplates(many), "b", "Nb", D::tooManyTemplates},
  };
  // For each case the entries on both sides must survive, and so must the peace gesture and the
  // hold time outside the list. The 1 in the expected notice is the entry's place in the file
  // counted from 0, not its place among the gestures kept.
  for (const auto& [entry, id, name, damage] : cases) {
    std::vector<OwnGestureNotice> notices;
    const std::optional<Settings> settings = readSettings(fileWithMiddle(entry), notices);
    ASSERT_TRUE(settings) << entry;
    ASSERT_EQ(settings->ownGestures.size(), 2u) << entry;
    EXPECT_EQ(settings->ownGestures[0].id, "a");
    EXPECT_EQ(settings->ownGestures[1].id, "c");
    EXPECT_EQ(settings->ownGestures[1].templates.size(), 1u);
    EXPECT_TRUE(settings->gestures.at("peace").enabled) << entry;
    EXPECT_EQ(settings->holdTime, 0.8);
    EXPECT_EQ(notices, (std::vector<OwnGestureNotice>{{1, id, name, damage}})) << entry;
    EXPECT_FALSE(rawValue(damage).empty());
  }
  // The same entry, whole, reads.
  const std::optional<Settings> whole = readSettings(fileWithMiddle(withFeatures(q, "15")));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->ownGestures.size(), 3u);
}

TEST(OwnGestureFile, LimitsHoldAtTheirEdge) {
  Settings settings;
  for (std::size_t g = 0; g < kMaxOwnGestures; ++g)
    settings.ownGestures.push_back(ownGesture(std::to_string(g), 1));
  // The first gesture takes the longest id and the most templates allowed, and its last template
  // the highest take, so a single file tests all these limits together with the full list.
  settings.ownGestures[0] = ownGesture(std::string(kMaxOwnIdBytes, 'i'), static_cast<int>(kMaxOwnTemplates));
  settings.ownGestures[0].templates.back().take = kMaxOwnTakes - 1;
  const std::string full = writeSettings(settings);
  std::vector<OwnGestureNotice> notices;
  EXPECT_EQ(readSettings(full, notices), settings);
  EXPECT_TRUE(notices.empty());

  // Two more than the list may hold, one of them damaged before the limit: it does not use up a place.
  std::string text = full;
  const std::string extra = writeSettings([&] {
    Settings more;
    more.ownGestures = {ownGesture("late-1", 1), ownGesture("late-2", 1)};
    return more;
  }());
  // Cuts out the entries between the brackets of the list. 16 is the length of the searched text
  // including the bracket. The end is a bracket indented by exactly two spaces, which the more
  // deeply indented templates lists inside the entries do not match.
  const auto list = [](const std::string& file) {
    const auto begin = file.find("\"ownGestures\": [") + 16;
    return file.substr(begin, file.find("\n  ],") - begin);
  };
  // This entry lacks both a name and templates, and the notice expected below is badName, so the
  // name is checked first. The insertion moves everything behind it, which is why the next line
  // searches for the end of the list afresh.
  text.insert(text.find("\"ownGestures\": [") + 16, R"({"id": "0"},)");
  text.insert(text.find("\n  ],"), "," + list(extra));
  const std::optional<Settings> read = readSettings(text, notices);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->ownGestures, settings.ownGestures);
  // Indexes count all entries in the file, damaged ones too. The damaged entry is 0 and the full
  // list takes 1 to kMaxOwnGestures, so the two late ones follow at + 1 and + 2.
  EXPECT_EQ(notices, (std::vector<OwnGestureNotice>{
                         {0, "0", "", OwnGestureDamage::badName},
                         {kMaxOwnGestures + 1, "late-1", "Wave late-1", OwnGestureDamage::tooManyGestures},
                         {kMaxOwnGestures + 2, "late-2", "Wave late-2", OwnGestureDamage::tooManyGestures}}));
}

TEST(OwnGestureFile, AListThatIsNotAListLosesOnlyTheOwnGestures) {
  for (const char* list : {"{}", "null", "\"a\"", "3"}) {
    std::vector<OwnGestureNotice> notices;
    const std::optional<Settings> settings =
        readSettings(std::string(R"({"hud": false, "ownGestures": )") + list + "}", notices);
    ASSERT_TRUE(settings) << list;
    EXPECT_FALSE(settings->hud);
    EXPECT_TRUE(settings->ownGestures.empty());
    // The damage concerns the list as a whole, so the notice has no index, id or name.
    EXPECT_EQ(notices, (std::vector<OwnGestureNotice>{{std::nullopt, "", "", OwnGestureDamage::notAList}}))
        << list;
  }
}

TEST(OwnGestureFile, UnknownKeysOfAnEntryAreKeptAndOthersDropped) {
  const std::string good = featuresOf(shapeOf(4));
  const std::string text = R"({"ownGestures": [{"id": "a", "name": "A", "colour": "red", )"
                           R"("future": {"z": [1, 2.5, -0.0, 1e400, null], "a": "/x"}, "templates": [)"
                           R"({"features": ")" +
                           good +
                           R"(", "take": 1, "weight": 2}], )"
                           R"("action": {"kind": "url", "url": "u", "target": "_blank"}}]})";
  const Settings settings = readSettings(text).value();
  ASSERT_EQ(settings.ownGestures.size(), 1u);
  const OwnGestureSetting& gesture = settings.ownGestures[0];
  // Unknown values are kept as compact JSON text in normal form, not as the characters that were
  // read: the keys inside future are sorted, -0.0 keeps its sign, and 1e400, too large for a
  // double, becomes the largest finite one.
  EXPECT_EQ(
      gesture.unknownKeys,
      (std::map<std::string, std::string>{
          {"colour", "\"red\""}, {"future", R"({"a":"/x","z":[1,2.5,-0.0,1.7976931348623157e+308,null]})"}}));
  EXPECT_EQ(gesture.action, (GestureAction{ActionKind::url, "u", "", std::nullopt}));
  EXPECT_EQ(gesture.templates.size(), 1u);
  EXPECT_EQ(gesture.symbol, "");
  EXPECT_FALSE(gesture.enabled);

  const std::string written = writeSettings(settings);
  EXPECT_NE(written.find(R"("colour": "red")"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("a": "/x")"), std::string::npos) << written;
  // The searches below start at the own gestures, because keys such as enabled can also stand
  // earlier in the file, under the built-in gestures.
  const auto entry = written.find("\"ownGestures\"");
  EXPECT_LT(written.find("\"action\"", entry), written.find("\"colour\"", entry))
      << "sorted with the known keys";
  EXPECT_LT(written.find("\"colour\"", entry), written.find("\"enabled\"", entry));
  for (const char* dropped : {"weight", "target"})
    EXPECT_EQ(written.find(dropped), std::string::npos) << dropped;
  // What was normalised in the first read must stay as it is in the second, or the file would
  // drift with each load and save.
  EXPECT_EQ(readSettings(written), settings);
}

}  // namespace
}  // namespace gestly::settings
