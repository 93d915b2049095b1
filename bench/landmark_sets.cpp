/*
 * Turns each data folder into a LandmarkSet by parsing two comma-separated files, then orders the
 * sets for the programs that report on them. loadLandmarkSets picks the folders and hands each to
 * loadSet, which reads the class expectations first and checks every sample row against them.
 * Malformed content ends the process through fail, so callers get no partly filled set.
 */
#include "landmark_sets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace gestly::bench {
namespace {

namespace fs = std::filesystem;

// The landmark model's presence for a clearly seen hand; the sources keep no presence of their own.
constexpr float kPresence = 0.99f;
// An even chance: the sources keep no handedness, and the reading does not depend on it.
constexpr float kNoHandedness = 0.5f;

// Gives nullopt when either file cannot be opened, which lets the caller pass over folders that
// are not landmark sets.
std::optional<LandmarkSet> loadSet(const fs::path& folder, const char* program) {
  std::ifstream rows(folder / "landmarks.csv");
  std::ifstream classes(folder / "classes.csv");
  if (!rows || !classes) return std::nullopt;
  LandmarkSet set;
  set.name = folder.filename().string();
  std::string line;
  while (std::getline(classes, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    const auto fields = split(line, ',');
    Expected expected;
    if (fields.size() < 2 || !parseExpected(trim(fields[1]), &expected)) {
      fail(program, (folder / "classes.csv").string() + ": bad line: " + line);
    }
    set.classes.push_back(trim(fields[0]));
    set.expected.emplace(trim(fields[0]), expected);
  }
  while (std::getline(rows, line)) {
    line = trim(line);
    if (line.empty() || line.rfind("label,", 0) == 0) continue;
    if (line[0] == '#') {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      // For "# role: tuning" the colon is at 6, so substr(1, 5) yields " role" and trimming leaves
      // "role". Other keys are ignored.
      const std::string key = trim(line.substr(1, colon - 1));
      const std::string value = trim(line.substr(colon + 1));
      if (key == "aspect") set.aspect = std::strtod(value.c_str(), nullptr);
      if (key == "role") set.role = value;
      continue;
    }
    const auto fields = split(line, ',');
    // One label plus an x and a y per landmark. split drops an empty field after a final comma, so
    // a row lacking its last coordinate is rejected here too.
    if (fields.size() != 1 + 2 * handpose::kLandmarkCount) fail(program, set.name + ": bad row: " + line);
    Sample sample;
    sample.label = fields[0];
    for (std::size_t j = 0; j < sample.points.size(); ++j) {
      // Point 0 comes from fields 1 and 2, point 3 from fields 7 and 8.
      sample.points[j] = {std::strtod(fields[1 + 2 * j].c_str(), nullptr),
                          std::strtod(fields[2 + 2 * j].c_str(), nullptr)};
    }
    if (!set.expected.contains(sample.label))
      fail(program, set.name + ": class without an expectation: " + sample.label);
    set.samples.push_back(std::move(sample));
  }
  // Written as a negated comparison so that NaN fails as well as zero, which strtod returns for
  // text that is no number.
  if (!(set.aspect > 0)) fail(program, set.name + ": bad aspect");
  return set;
}

}  // namespace

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool parseExpected(const std::string& word, Expected* expected) {
  if (word == "none") {
    expected->reset();
    return true;
  }
  *expected = recognition::poseFromRawValue(word);
  // An unknown word leaves `expected` empty, the same value as "none"; only the return value tells
  // them apart.
  return expected->has_value();
}

std::string expectedWord(const Expected& expected) {
  return expected ? std::string(recognition::rawValue(*expected)) : "none";
}

void fail(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  std::exit(1);  // NOLINT(concurrency-mt-unsafe): single-threaded programs
}

std::vector<LandmarkSet> loadLandmarkSets(const fs::path& data, const std::vector<std::string>& only,
                                          const char* program) {
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(data)) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting the paths makes runs repeatable.
  std::sort(folders.begin(), folders.end());
  std::vector<LandmarkSet> sets;
  for (const auto& folder : folders) {
    const std::string name = folder.filename().string();
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
    if (auto set = loadSet(folder, program)) sets.push_back(std::move(*set));
  }
  // The tuning set first, then the sets kept back for reporting.
  std::stable_sort(sets.begin(), sets.end(), [](const LandmarkSet& a, const LandmarkSet& b) {
    // The stable sort keeps the path order within the tuning sets and within the rest.
    return a.role == "tuning" && b.role != "tuning";
  });
  return sets;
}

recognition::HandObservation observationOf(const Sample& sample) {
  return handpose::observationFromLandmarks(sample.points, kPresence, kNoHandedness);
}

}  // namespace gestly::bench
