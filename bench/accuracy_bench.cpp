// How well the pose reading does on labelled hands that nobody here recorded: per class, how often the
// expected pose is read (recall) and how often some other pose is (for classes that show none of the five,
// the false-pose rate), frame by frame and as fires through the hold rules.
//
// Landmark sets (bench/data/<set>/, see bench/data/README.md): every row is one captured hand, turned into
// a hand observation as the engine turns the landmark model's output into one, then read by HandReader.
// Fire level: the rows of a class are cut, in recorded order, into runs of ten that are played as one
// second at 10 analysed frames a second through HoldGesture, with every pose enabled and the hand lowered
// between runs; a run fires or not. The sets are still captures, so a run is consecutive captures of one
// class rather than a true recording at the camera's pace.
//
// With --photos LIST the whole engine (palm detector, landmark model, reader) runs on photographs too, each
// at one or more sizes within a border (--pad 1,2,3 makes the hand 1, 1/2 and 1/3 as large; --border blur
// fills it with the photo itself stretched and blurred instead of grey), with the palm and landmark models
// chosen by --palm and --landmark. See bench/data/README.md for the list format.
//
// Run: build/<dir>/bench/accuracy_bench [--data DIR] [--sets a,b] [--hold SECONDS]
//                                        [--photos LIST]... [--palm lite|full] [--landmark lite|full]
//                                        [--pad 1,2,3] [--border grey|blur] [--verbose] [--no-landmarks]
// A plain program (no Google Benchmark): it measures accuracy, not time.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "handpose/hand_region.h"
#include "handpose/hand_tracker.h"
#include "handpose/photos.h"
#include "landmark_sets.h"
#include "recognition/hand_reader.h"
#include "recognition/hold_gesture.h"
#include "recognition/pose.h"

namespace {

namespace fs = std::filesystem;
using gestly::bench::Expected;
using gestly::bench::LandmarkSet;
using gestly::bench::parseExpected;
using gestly::bench::split;
using gestly::bench::trim;
using gestly::handpose::ModelChoice;
using gestly::handpose::ModelSize;
using gestly::recognition::HandObservation;
using gestly::recognition::HandReader;
using gestly::recognition::HoldGesture;
using gestly::recognition::Pose;

constexpr double kFrameInterval = 0.1;  // 10 analysed frames a second
constexpr std::size_t kRunFrames = 10;  // one second per run

[[noreturn]] void fail(const std::string& message) {
  gestly::bench::fail("accuracy_bench", message);
}

// Index 0..4: the poses in declared order; 5: no pose (or no usable reading).
constexpr std::size_t kNoPose = gestly::recognition::allPoses.size();
std::size_t slot(const std::optional<Pose>& pose) {
  return pose ? static_cast<std::size_t>(*pose) : kNoPose;
}

std::optional<Pose> readPose(const HandObservation& hand, double aspect) {
  const auto reading = HandReader::read(hand, aspect);
  return reading ? reading->pose : std::nullopt;
}

struct Tally {
  std::size_t frames = 0;
  std::array<std::size_t, kNoPose + 1> read{};
  std::size_t runs = 0;
  std::size_t runsFiredExpected = 0;
  std::size_t runsFiredOther = 0;
  std::array<std::size_t, kNoPose> fires{};

  void add(const Tally& other) {
    frames += other.frames;
    for (std::size_t i = 0; i < read.size(); ++i) read[i] += other.read[i];
    runs += other.runs;
    runsFiredExpected += other.runsFiredExpected;
    runsFiredOther += other.runsFiredOther;
    for (std::size_t i = 0; i < fires.size(); ++i) fires[i] += other.fires[i];
  }
  [[nodiscard]] std::size_t hits(const Expected& expected) const {
    return expected ? read[slot(expected)] : 0;
  }
  // Frames read as a pose that is not the expected one (any pose at all for a class that shows none).
  [[nodiscard]] std::size_t wrong(const Expected& expected) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < kNoPose; ++i) n += (expected && i == slot(expected)) ? 0 : read[i];
    return n;
  }
};

double percent(std::size_t part, std::size_t whole) {
  return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// One class's rows: read frame by frame, then played in runs through the hold rules.
Tally measureClass(const LandmarkSet& set, const std::string& label, double holdTime) {
  const Expected expected = set.expected.at(label);
  Tally tally;
  std::vector<std::optional<gestly::recognition::HandReading>> readings;
  for (const auto& sample : set.samples) {
    if (sample.label != label) continue;
    const HandObservation hand = gestly::bench::observationOf(sample);
    auto reading = HandReader::read(hand, set.aspect);
    ++tally.frames;
    ++tally.read[slot(reading ? reading->pose : std::nullopt)];
    // As the frame analysis feeds the hold: the reading when it shows an enabled pose (all are here).
    readings.push_back(reading && reading->pose ? reading : std::nullopt);
  }
  for (std::size_t start = 0; start + kRunFrames <= readings.size(); start += kRunFrames) {
    HoldGesture gesture;
    gesture.holdTime = holdTime;
    bool firedExpected = false;
    bool firedOther = false;
    for (std::size_t i = 0; i < kRunFrames; ++i) {
      if (auto fired = gesture.update(readings[start + i], static_cast<double>(i) * kFrameInterval)) {
        ++tally.fires[slot(fired)];
        (expected && *fired == *expected ? firedExpected : firedOther) = true;
      }
    }
    ++tally.runs;
    tally.runsFiredExpected += firedExpected;
    tally.runsFiredOther += firedOther;
  }
  return tally;
}

void printRule(int width) {
  std::printf("%s\n", std::string(static_cast<std::size_t>(width), '-').c_str());
}

using Tallies = std::map<std::pair<std::string, std::string>, Tally>;

// One row of a per-class table: how many were counted, the share that hit the expected pose (absent for a
// class that shows none), the share that went to another pose, then the figure for each pose.
struct ClassRow {
  std::size_t count = 0;
  std::optional<double> hit;
  double other = 0;
  std::array<double, kNoPose> perPose{};
};

template <typename RowOf>
void printClassTable(const std::vector<LandmarkSet>& sets, const Tallies& tallies, const char* countName,
                     const char* hitName, int perPoseDecimals, RowOf rowOf) {
  constexpr int kWidth = 118;
  printRule(kWidth);
  std::printf("%-13s %-7s %-10s %-10s %6s %7s %7s | %8s %8s %8s %8s %8s\n", "set", "role", "class", "expect",
              countName, hitName, "other%", "openPalm", "thumbsUp", "peace", "horns", "thumbsDn");
  printRule(kWidth);
  for (const auto& set : sets) {
    for (const auto& label : set.classes) {
      const Expected expected = set.expected.at(label);
      const ClassRow row = rowOf(tallies.at({set.name, label}), expected);
      char hit[16] = "-";
      if (row.hit) std::snprintf(hit, sizeof hit, "%.1f", *row.hit);
      std::printf("%-13s %-7s %-10s %-10s %6zu %7s %7.1f |", set.name.c_str(), set.role.c_str(),
                  label.c_str(), gestly::bench::expectedWord(expected).c_str(), row.count, hit, row.other);
      for (const double figure : row.perPose) std::printf(" %8.*f", perPoseDecimals, figure);
      std::printf("\n");
    }
    printRule(kWidth);
  }
}

void printLandmarkTables(const std::vector<LandmarkSet>& sets, double holdTime) {
  Tallies tallies;
  for (const auto& set : sets) {
    for (const auto& label : set.classes) tallies[{set.name, label}] = measureClass(set, label, holdTime);
  }

  std::printf(
      "Frame level: each captured hand read on its own. hit = read as the expected pose (recall); "
      "other = read as\nany other pose (for classes expected to show none: the false-pose rate). Then "
      "the share read as each pose.\n");
  printClassTable(sets, tallies, "frames", "hit%", 1, [](const Tally& t, const Expected& expected) {
    ClassRow row{t.frames, std::nullopt, percent(t.wrong(expected), t.frames), {}};
    if (expected) row.hit = percent(t.hits(expected), t.frames);
    for (std::size_t i = 0; i < kNoPose; ++i) row.perPose[i] = percent(t.read[i], t.frames);
    return row;
  });

  std::printf(
      "\nFire level: runs of %zu consecutive captures of one class played as one second at 10 analysed "
      "frames a second\nthrough the hold rules (hold %.2f s, every pose enabled, hand lowered between "
      "runs). The sets are still captures:\na run is consecutive captures, not a recording at the camera's "
      "pace. fired = runs that fired the expected pose;\nother = runs that fired any other pose (for "
      "classes expected to show none: false fires). Then the fires of each pose.\n",
      kRunFrames, holdTime);
  printClassTable(sets, tallies, "runs", "fired%", 0, [](const Tally& t, const Expected& expected) {
    ClassRow row{t.runs, std::nullopt, percent(t.runsFiredOther, t.runs), {}};
    if (expected) row.hit = percent(t.runsFiredExpected, t.runs);
    for (std::size_t i = 0; i < kNoPose; ++i) row.perPose[i] = static_cast<double>(t.fires[i]);
    return row;
  });

  std::printf(
      "\nPer set: mean recall over the gesture classes; false poses and false fires over the classes "
      "that show none\n(false fires per minute at 10 analysed frames a second).\n");
  constexpr int kSummaryWidth = 100;
  printRule(kSummaryWidth);
  std::printf("%-13s %-7s %8s %8s %8s | %8s %8s %8s %10s\n", "set", "role", "gestures", "recall%", "fired%",
              "frames", "falseP%", "falseF%", "falseF/min");
  printRule(kSummaryWidth);
  for (const auto& set : sets) {
    double recall = 0;
    double fired = 0;
    std::size_t gestures = 0;
    Tally none;
    for (const auto& label : set.classes) {
      const Tally& t = tallies.at({set.name, label});
      const Expected expected = set.expected.at(label);
      if (expected) {
        recall += percent(t.hits(expected), t.frames);
        fired += percent(t.runsFiredExpected, t.runs);
        ++gestures;
      } else {
        none.add(t);
      }
    }
    std::size_t falseFires = 0;
    for (const auto n : none.fires) falseFires += n;
    const double minutes = static_cast<double>(none.frames) * kFrameInterval / 60.0;
    std::printf("%-13s %-7s %8zu %8.1f %8.1f | %8zu %8.1f %8.1f %10.2f\n", set.name.c_str(), set.role.c_str(),
                gestures, gestures ? recall / static_cast<double>(gestures) : 0.0,
                gestures ? fired / static_cast<double>(gestures) : 0.0, none.frames,
                percent(none.wrong(std::nullopt), none.frames), percent(none.runsFiredOther, none.runs),
                minutes > 0 ? static_cast<double>(falseFires) / minutes : 0.0);
  }
  printRule(kSummaryWidth);
}

// --- Photos through the whole engine ---

// What a photograph shows: a pose or a hand showing none ("none"), a hand whatever it shows ("hand"), or
// no hand at all ("nohand").
struct PhotoCase {
  std::string expected;
  fs::path file;
  std::vector<std::string> options;  // ImageMagick options applied when decoding
};

std::vector<PhotoCase> loadPhotoList(const fs::path& list) {
  std::ifstream in(list);
  if (!in) fail("cannot read " + list.string());
  std::vector<PhotoCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::stringstream words(line);
    PhotoCase c;
    std::string file;
    words >> c.expected >> file;
    Expected ignored;
    const bool known = c.expected == "hand" || c.expected == "nohand" || parseExpected(c.expected, &ignored);
    if (file.empty() || !known) fail(list.string() + ": bad line: " + line);
    c.file = fs::path(file).is_absolute() ? fs::path(file) : list.parent_path() / file;
    for (std::string option; words >> option;) c.options.push_back(option);
    cases.push_back(std::move(c));
  }
  return cases;
}

// What surrounds a photo made smaller within a larger frame: flat grey, or the photo itself stretched to
// the frame and blurred, so that the photo's edge does not stand out.
enum class Border { grey, blur };

// The photo stretched to width x height and blurred: 16x16 cell averages of the photo, interpolated.
std::vector<std::uint8_t> blurredBackground(const gestly::testing::Photo& photo, int width, int height) {
  constexpr int kCells = 16;
  std::array<std::array<double, 3>, kCells * kCells> cells{};
  std::array<int, kCells * kCells> counts{};
  for (int y = 0; y < photo.height; ++y) {
    for (int x = 0; x < photo.width; ++x) {
      const auto cell =
          static_cast<std::size_t>((y * kCells / photo.height) * kCells + x * kCells / photo.width);
      for (std::size_t c = 0; c < 3; ++c) {
        cells[cell][c] += photo.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(photo.width) +
                                        static_cast<std::size_t>(x)) *
                                           3 +
                                       c];
      }
      ++counts[cell];
    }
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    for (auto& v : cells[i]) v /= std::max(1, counts[i]);
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  auto at = [&](int cx, int cy) -> const std::array<double, 3>& {
    return cells[static_cast<std::size_t>(std::clamp(cy, 0, kCells - 1) * kCells +
                                          std::clamp(cx, 0, kCells - 1))];
  };
  for (int y = 0; y < height; ++y) {
    const double fy = (y + 0.5) * kCells / height - 0.5;
    const int cy = static_cast<int>(std::floor(fy));
    const double wy = fy - cy;
    for (int x = 0; x < width; ++x) {
      const double fx = (x + 0.5) * kCells / width - 0.5;
      const int cx = static_cast<int>(std::floor(fx));
      const double wx = fx - cx;
      for (std::size_t c = 0; c < 3; ++c) {
        const double top = at(cx, cy)[c] * (1 - wx) + at(cx + 1, cy)[c] * wx;
        const double bottom = at(cx, cy + 1)[c] * (1 - wx) + at(cx + 1, cy + 1)[c] * wx;
        pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                   3 +
               c] = static_cast<std::uint8_t>(std::lround(top * (1 - wy) + bottom * wy));
      }
    }
  }
  return pixels;
}

// The photo in the middle of a frame `factor` times as wide and as high.
gestly::testing::Photo padded(const gestly::testing::Photo& photo, int factor, Border border) {
  if (factor <= 1) return photo;
  gestly::testing::Photo out{photo.width * factor, photo.height * factor, {}};
  if (border == Border::blur) {
    out.pixels = blurredBackground(photo, out.width, out.height);
  } else {
    out.pixels.assign(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3, 128);
  }
  const int left = (out.width - photo.width) / 2;
  const int top = (out.height - photo.height) / 2;
  for (int y = 0; y < photo.height; ++y) {
    std::copy_n(&photo.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(photo.width) * 3],
                static_cast<std::size_t>(photo.width) * 3,
                &out.pixels[(static_cast<std::size_t>(top + y) * static_cast<std::size_t>(out.width) +
                             static_cast<std::size_t>(left)) *
                            3]);
  }
  return out;
}

std::string sizeWord(ModelSize size) {
  return size == ModelSize::lite ? "lite" : "full";
}

void runPhotos(const std::vector<fs::path>& lists, ModelChoice models, const std::vector<int>& pads,
               Border border, bool verbose) {
  std::string error;
  auto tracker = gestly::handpose::makeHandTracker(gestly::handpose::defaultModelsDir(), models, &error, 1);
  if (!tracker) fail(error);
  std::printf(
      "\nPhotos through the whole engine: palm model %s, landmark model %s, each photo on its own (tracking "
      "reset),\nwithin a %s border pad times its size. found = a hand reported where there is one; hit = the "
      "expected\npose read (photos labelled with a pose); false = a pose read on a hand labelled none; ghost "
      "= "
      "hands\nreported in photos without one.\n",
      sizeWord(models.palm).c_str(), sizeWord(models.landmark).c_str(),
      border == Border::blur ? "blurred" : "grey");
  constexpr int kWidth = 96;
  printRule(kWidth);
  std::printf("%-28s %4s %6s %7s %7s %7s %7s %7s\n", "photo list", "pad", "photos", "found%", "posed", "hit%",
              "false%", "ghosts");
  printRule(kWidth);
  for (const auto& list : lists) {
    const auto cases = loadPhotoList(list);
    std::vector<gestly::testing::Photo> photos;
    for (const auto& c : cases) {
      auto photo = gestly::testing::loadPhoto(c.file, c.options, &error);
      if (!photo) fail(error);
      photos.push_back(std::move(*photo));
    }
    for (const int pad : pads) {
      std::size_t withHand = 0, found = 0, posed = 0, hits = 0, none = 0, falsePoses = 0, ghosts = 0;
      for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto frame = padded(photos[i], pad, border);
        tracker->resetTracking();
        const auto hands = tracker->detect(frame.view()).value_or(std::vector<HandObservation>{});
        std::optional<Pose> pose;
        if (!hands.empty()) pose = readPose(hands.front(), frame.aspect());
        if (c.expected == "nohand") {
          ghosts += hands.size();
        } else {
          ++withHand;
          found += !hands.empty();
          if (Expected expected; parseExpected(c.expected, &expected)) {
            if (expected) {
              ++posed;
              hits += pose == expected;
            } else {
              ++none;
              falsePoses += pose.has_value();
            }
          }
        }
        if (verbose) {
          const std::string read = pose ? std::string(gestly::recognition::rawValue(*pose)) : "-";
          std::printf("  x%d %-40s expect %-10s hands %zu pose %s\n", pad, c.file.filename().string().c_str(),
                      c.expected.c_str(), hands.size(), read.c_str());
        }
      }
      std::printf("%-28s %4d %6zu %7.1f %7zu %7.1f %7.1f %7zu\n", list.filename().string().c_str(), pad,
                  withHand, percent(found, withHand), posed, percent(hits, posed), percent(falsePoses, none),
                  ghosts);
    }
  }
  printRule(kWidth);
}

std::optional<ModelSize> modelSize(const std::string& word) {
  if (word == "lite") return ModelSize::lite;
  if (word == "full") return ModelSize::full;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path data = GESTLY_BENCH_DATA;
  std::vector<std::string> only;
  double holdTime = gestly::recognition::HoldGesture{}.holdTime;
  std::vector<fs::path> photoLists;
  ModelChoice models = gestly::handpose::kDefaultModels;
  std::vector<int> pads{1};
  Border border = Border::grey;
  bool verbose = false;
  bool landmarks = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--data" && hasValue) {
      data = argv[++i];
    } else if (arg == "--sets" && hasValue) {
      only = split(argv[++i], ',');
    } else if (arg == "--hold" && hasValue) {
      holdTime = std::strtod(argv[++i], nullptr);
    } else if (arg == "--photos" && hasValue) {
      photoLists.emplace_back(argv[++i]);
    } else if ((arg == "--palm" || arg == "--landmark") && hasValue) {
      const auto size = modelSize(argv[++i]);
      if (!size) fail("--palm and --landmark take lite or full");
      (arg == "--palm" ? models.palm : models.landmark) = *size;
    } else if (arg == "--pad" && hasValue) {
      pads.clear();
      for (const auto& word : split(argv[++i], ',')) pads.push_back(std::max(1, std::atoi(word.c_str())));
    } else if (arg == "--border" && hasValue) {
      const std::string word = argv[++i];
      if (word != "grey" && word != "blur") fail("--border takes grey or blur");
      border = word == "blur" ? Border::blur : Border::grey;
    } else if (arg == "--verbose") {
      verbose = true;
    } else if (arg == "--no-landmarks") {
      landmarks = false;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--data DIR] [--sets a,b] [--hold SECONDS] [--photos LIST]... "
                   "[--palm lite|full] [--landmark lite|full] [--pad 1,2,3] [--border grey|blur] [--verbose] "
                   "[--no-landmarks]\n",
                   argv[0]);
      return 2;
    }
  }
  if (!(holdTime > 0)) fail("--hold takes a positive number of seconds");

  std::vector<LandmarkSet> sets;
  if (landmarks) sets = gestly::bench::loadLandmarkSets(data, only, "accuracy_bench");
  if (landmarks && sets.empty()) fail("no landmark sets in " + data.string());
  if (!sets.empty()) printLandmarkTables(sets, holdTime);
  if (!photoLists.empty()) runPhotos(photoLists, models, pads, border, verbose);
  return 0;
}
