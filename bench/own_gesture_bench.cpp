// How well a gesture of the user's own, recorded in three short takes, is recognised again on labelled
// outside hands (bench/data), and how often it fires while the person shows other shapes; and what the
// matching costs per reading. Method, figures and the choice of features and threshold: bench/own_gesture.md.
//
// In short, per set and per class whose takes do not read as one of the five poses (the recorder refuses
// those): three takes of up to ten frames of the class (at its start, middle and end, or with --takes
// first one after the other) make the gesture; the class's other frames, in held stretches of ten, are
// played each through its own HoldGesture at 10 analysed frames a second, and recall is the share that
// fire. False fires: every other class's frames, class after class, through one HoldGesture; fires per
// 1,000 frames and per minute. A frame the reader reads as one of the five poses never matches.
//
// Run: build/<dir>/bench/own_gesture_bench [--data DIR] [--sets a,b] [--threshold T | --factor K]
//                                           [--takes spread|first] [--tilt DEG] [--sweep] [--verbose]
// A plain program (no Google Benchmark): it measures accuracy, and times the matching in passing.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "landmark_sets.h"
#include "recognition/hand_reader.h"
#include "recognition/hold_gesture.h"
#include "recognition/own_gesture.h"

namespace {

using gestly::bench::LandmarkSet;
using gestly::recognition::HandObservation;
using gestly::recognition::HandReader;
using gestly::recognition::HandReading;
using gestly::recognition::HoldGesture;
using gestly::recognition::OwnGesture;
using gestly::recognition::OwnGestureMatcher;

constexpr double kFrameInterval = 0.1;  // 10 analysed frames a second
constexpr std::size_t kTakeFrames = 10;
constexpr std::size_t kTakes = 3;
constexpr std::size_t kStretchFrames = 10;
// A 0.5 s hold at 10 frames a second needs the frames at 0.0 ... 0.5.
constexpr std::size_t kShortestStretch = 6;
constexpr std::size_t kGuardFrames = 2;
constexpr std::size_t kLoweredFrames = 10;  // a second with no hand between two classes
constexpr double kFramesPerMinute = 600;

// One captured hand and the reader's reading of it, as the frame analysis would hand both to the matcher.
struct Frame {
  HandObservation hand;
  std::optional<HandReading> reading;
};

struct Class {
  std::string label;
  std::vector<Frame> frames;
  std::vector<std::vector<HandObservation>> takes;
  std::vector<std::pair<std::size_t, std::size_t>> stretches;  // [first, end) of held frames
  OwnGesture gesture;
  std::string refused;  // why the recorder would refuse it: the built-in pose the takes read as
  std::vector<std::string> collides;
};

struct SetData {
  const LandmarkSet* set = nullptr;
  std::vector<Class> classes;
  // distance[g][c][i]: frame i of class c to the nearest template of class g's gesture; infinity where
  // the frame cannot match (no shape, or a built-in pose). Empty for a refused class.
  std::vector<std::vector<std::vector<double>>> distance;
};

enum class TakeLayout : std::uint8_t { spread, first };

// The takes of a class and its held stretches: what is neither a take nor next to one.
void placeTakes(Class& c, TakeLayout layout) {
  const std::size_t n = c.frames.size();
  const std::size_t take = std::max<std::size_t>(1, std::min(kTakeFrames, n / 6));
  std::vector<std::size_t> starts;
  if (layout == TakeLayout::first) {
    // One after the other with a short pause, as at the recorder; everything after them is held.
    const std::size_t pause = std::max<std::size_t>(1, take / 5);
    for (std::size_t t = 0; t < kTakes && t * (take + pause) + take <= n; ++t)
      starts.push_back(t * (take + pause));
  } else if (n >= kTakes * take) {
    // At the start, the middle and the end: three separate formings of the pose.
    for (std::size_t t = 0; t < kTakes; ++t) starts.push_back(t * (n - take) / (kTakes - 1));
  }
  std::vector<bool> free(n, true);
  for (const std::size_t start : starts) {
    auto& frames = c.takes.emplace_back();
    for (std::size_t i = start; i < start + take; ++i) frames.push_back(c.frames[i].hand);
    // The frames next to a take are nearly the same hand; they would flatter the recall.
    const std::size_t from = start >= kGuardFrames ? start - kGuardFrames : 0;
    for (std::size_t i = from; i < std::min(n, start + take + kGuardFrames); ++i) free[i] = false;
  }
  for (std::size_t i = 0; i < n;) {
    if (!free[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && free[end] && end - i < kStretchFrames) ++end;
    if (end - i >= kShortestStretch) c.stretches.emplace_back(i, end);
    i = end;
  }
}

// The own gestures of the other usable classes that the recorder would say `c` is too close to.
std::vector<std::string> collisionsOf(const Class& c, const std::vector<Class>& classes, double aspect) {
  std::vector<OwnGesture> others;
  std::vector<std::string> names;
  for (const auto& o : classes) {
    if (&o == &c || !o.refused.empty()) continue;
    others.push_back(o.gesture);
    names.push_back(o.label);
  }
  std::vector<std::string> collides;
  for (const auto& collision : gestly::recognition::ownCollisions(c.takes, aspect, c.gesture, others)) {
    if (collision.gesture) collides.push_back(names[*collision.gesture]);
  }
  return collides;
}

// The hand turned by `degrees` about its wrist in the image (x scaled by the aspect to measure in image
// heights, as the reader does).
HandObservation turned(const HandObservation& hand, double aspect, double degrees) {
  const double a = degrees * std::acos(-1.0) / 180;
  const auto wrist = hand.joint(gestly::recognition::Joint::wrist);
  if (!wrist || degrees == 0) return hand;
  HandObservation out = hand;
  for (auto& joint : *out.joints) {
    if (!joint) continue;
    const double x = (joint->x - wrist->x) * aspect;
    const double y = joint->y - wrist->y;
    joint->x = wrist->x + (x * std::cos(a) - y * std::sin(a)) / aspect;
    joint->y = wrist->y + x * std::sin(a) + y * std::cos(a);
  }
  return out;
}

// `tilt`: every frame but the takes' is turned by that many degrees, as a pose held tilted.
SetData prepare(const LandmarkSet& set, TakeLayout layout, double tilt) {
  SetData data;
  data.set = &set;
  std::map<std::string, std::size_t> index;
  for (const auto& label : set.classes) {
    index[label] = data.classes.size();
    data.classes.push_back(Class{label, {}, {}, {}, {}, {}, {}});
  }
  for (const auto& sample : set.samples) {
    Frame frame{gestly::bench::observationOf(sample), std::nullopt};
    frame.reading = HandReader::read(frame.hand, set.aspect);
    data.classes[index.at(sample.label)].frames.push_back(frame);
  }
  for (auto& c : data.classes) {
    placeTakes(c, layout);
    for (auto& frame : c.frames) {
      frame.hand = turned(frame.hand, set.aspect, tilt);
      frame.reading = HandReader::read(frame.hand, set.aspect);
    }
    c.gesture = gestly::recognition::makeOwnGesture(c.takes, set.aspect);
    const auto collisions = gestly::recognition::ownCollisions(c.takes, set.aspect, c.gesture, {});
    if (!collisions.empty()) c.refused = std::string(gestly::recognition::rawValue(*collisions.front().pose));
    if (c.gesture.templates.empty() && c.refused.empty()) c.refused = "no shape";
  }
  for (auto& c : data.classes) {
    if (c.refused.empty()) c.collides = collisionsOf(c, data.classes, set.aspect);
  }
  data.distance.resize(data.classes.size());
  for (std::size_t g = 0; g < data.classes.size(); ++g) {
    if (!data.classes[g].refused.empty()) continue;
    OwnGesture wide = data.classes[g].gesture;
    wide.threshold = std::numeric_limits<double>::infinity();
    const OwnGestureMatcher matcher({wide});
    for (const auto& c : data.classes) {
      auto& row = data.distance[g].emplace_back();
      for (const auto& frame : c.frames) {
        const auto match = matcher.match(frame.hand, set.aspect, frame.reading);
        row.push_back(match ? match->distance : std::numeric_limits<double>::infinity());
      }
    }
  }
  return data;
}

struct Figures {
  std::size_t gestures = 0;
  std::size_t stretches = 0;
  std::size_t fired = 0;
  std::size_t heldFrames = 0;
  std::size_t heldMatched = 0;
  std::size_t otherFrames = 0;
  std::size_t otherMatched = 0;
  std::size_t falseFires = 0;

  void add(const Figures& o) {
    gestures += o.gestures;
    stretches += o.stretches;
    fired += o.fired;
    heldFrames += o.heldFrames;
    heldMatched += o.heldMatched;
    otherFrames += o.otherFrames;
    otherMatched += o.otherMatched;
    falseFires += o.falseFires;
  }
  [[nodiscard]] double firesPer1000() const {
    return otherFrames == 0 ? 0.0
                            : 1000.0 * static_cast<double>(falseFires) / static_cast<double>(otherFrames);
  }
  [[nodiscard]] double firesPerMinute() const { return firesPer1000() * kFramesPerMinute / 1000.0; }
};

double percent(std::size_t part, std::size_t whole) {
  return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// The frame fed to the hold: the reading, standing for the own gesture, when the frame matches it.
std::optional<HandReading> heldReading(const Frame& frame, bool matches) {
  if (!matches) return std::nullopt;
  HandReading reading = *frame.reading;
  reading.pose = gestly::recognition::Pose::openPalm;  // any pose: the hold only compares it with itself
  return reading;
}

// A fixed threshold for every gesture, or (factor > 0) the core's rule from the spread of the takes.
struct Rule {
  double fixed = 0;
  double factor = 0;
  [[nodiscard]] double threshold(const OwnGesture& g) const {
    return factor > 0 ? gestly::recognition::ownThreshold(g.spread, factor) : fixed;
  }
};

Figures measure(const SetData& data, std::size_t g, const Rule& rule) {
  Figures f;
  const Class& own = data.classes[g];
  if (!own.refused.empty()) return f;
  const double threshold = rule.threshold(own.gesture);
  f.gestures = 1;
  const auto matches = [&](std::size_t c, std::size_t i) { return data.distance[g][c][i] <= threshold; };
  for (const auto& [first, end] : own.stretches) {
    HoldGesture hold;
    bool fired = false;
    for (std::size_t i = first; i < end; ++i) {
      const bool m = matches(g, i);
      f.heldMatched += m;
      ++f.heldFrames;
      fired |= hold.update(heldReading(own.frames[i], m), static_cast<double>(i - first) * kFrameInterval)
                   .has_value();
    }
    ++f.stretches;
    f.fired += fired;
  }
  HoldGesture hold;
  double now = 0;
  for (std::size_t c = 0; c < data.classes.size(); ++c) {
    if (c == g) continue;
    for (std::size_t i = 0; i < data.classes[c].frames.size(); ++i, now += kFrameInterval) {
      const bool m = matches(c, i);
      f.otherMatched += m;
      ++f.otherFrames;
      f.falseFires += hold.update(heldReading(data.classes[c].frames[i], m), now).has_value();
    }
    for (std::size_t i = 0; i < kLoweredFrames; ++i, now += kFrameInterval) hold.update(std::nullopt, now);
  }
  return f;
}

Figures measureSet(const SetData& data, const Rule& rule) {
  Figures total;
  for (std::size_t g = 0; g < data.classes.size(); ++g) total.add(measure(data, g, rule));
  return total;
}

void printRule(int width) {
  std::printf("%s\n", std::string(static_cast<std::size_t>(width), '-').c_str());
}

void printHeader() {
  std::printf("%-13s %-9s %5s %5s %7s %8s %8s %7s %8s %8s  %s\n", "set", "class", "tmpl", "held", "fired%",
              "frame%", "frames", "falseA%", "ff/1000", "ff/min", "refused / collides with own");
}

void printFigures(const std::string& set, const std::string& label, std::size_t templates, const Figures& f,
                  const std::string& note) {
  std::printf("%-13s %-9s %5zu %5zu %7.1f %8.1f %8zu %7.2f %8.3f %8.3f  %s\n", set.c_str(), label.c_str(),
              templates, f.stretches, percent(f.fired, f.stretches), percent(f.heldMatched, f.heldFrames),
              f.otherFrames, percent(f.otherMatched, f.otherFrames), f.firesPer1000(), f.firesPerMinute(),
              note.c_str());
}

void printSet(const SetData& data, const Rule& rule, bool verbose) {
  constexpr int kWidth = 118;
  Figures total;
  std::size_t templates = 0;
  for (std::size_t g = 0; g < data.classes.size(); ++g) {
    const Class& c = data.classes[g];
    const Figures f = measure(data, g, rule);
    total.add(f);
    templates += c.gesture.templates.size();
    if (!verbose) continue;
    std::string note = c.refused.empty() ? "" : "refused: " + c.refused;
    for (const auto& other : c.collides) note += (note.empty() ? "" : " ") + other;
    printFigures(data.set->name, c.label, c.gesture.templates.size(), f, note);
  }
  printFigures(data.set->name, "all", templates, total,
               std::to_string(total.gestures) + " of " + std::to_string(data.classes.size()) + " classes");
  if (verbose) printRule(kWidth);
}

// Three gestures of thirty templates from the classes of `data`, or fewer when it has not enough.
std::vector<OwnGesture> costGestures(const SetData& data) {
  std::vector<OwnGesture> gestures;
  for (const auto& c : data.classes) {
    if (c.refused.empty() && c.gesture.templates.size() >= kTakes * kTakeFrames && gestures.size() < 3) {
      OwnGesture g = c.gesture;
      g.templates.resize(kTakes * kTakeFrames);
      gestures.push_back(std::move(g));
    }
  }
  return gestures;
}

// The matching cost per reading with three gestures of thirty templates (the first three classes of the
// first set that has them), over that set's frames; the reader's reading is given, as the frame analysis
// has it already.
void printCost(const std::vector<SetData>& sets) {
  const auto found = std::find_if(sets.begin(), sets.end(),
                                  [](const SetData& data) { return costGestures(data).size() == 3; });
  if (found == sets.end()) {
    std::printf("\nMatching cost: no set has three gestures of 30 templates\n");
    return;
  }
  const SetData& data = *found;
  std::vector<OwnGesture> gestures = costGestures(data);
  const OwnGestureMatcher matcher(std::move(gestures));
  std::vector<const Frame*> frames;
  for (const auto& c : data.classes) {
    for (const auto& frame : c.frames) frames.push_back(&frame);
  }
  const auto aspect = data.set->aspect;
  std::size_t matched = 0;
  std::size_t readings = 0;
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = std::chrono::steady_clock::duration{};
  while (elapsed < std::chrono::seconds(1)) {
    for (const Frame* frame : frames)
      matched += matcher.match(frame->hand, aspect, frame->reading).has_value();
    readings += frames.size();
    elapsed = std::chrono::steady_clock::now() - start;
  }
  const double ms =
      std::chrono::duration<double, std::milli>(elapsed).count() / static_cast<double>(readings);
  std::printf(
      "\nMatching cost: 3 own gestures of 30 templates, %zu readings of %s (%.1f %% matched), one thread: "
      "%.4f ms a reading\n",
      readings, data.set->name.c_str(), percent(matched, readings), ms);
}

template <typename RuleOf>
void printSweep(const std::vector<SetData>& sets, const char* what, RuleOf ruleOf) {
  constexpr int kSteps = 25;
  std::printf("\nSweep of the %s, every set: fired%% / false fires a minute / false accepts%% of frames\n",
              what);
  std::printf("%9s", "value");
  for (const auto& data : sets) std::printf(" | %-24s", data.set->name.c_str());
  std::printf("\n");
  for (int step = 0; step < kSteps; ++step) {
    const Rule rule = ruleOf(step);
    std::printf("%9.3f", rule.factor > 0 ? rule.factor : rule.fixed);
    for (const auto& data : sets) {
      const Figures f = measureSet(data, rule);
      std::printf(" | %6.1f %7.3f %8.2f ", percent(f.fired, f.stretches), f.firesPerMinute(),
                  percent(f.otherMatched, f.otherFrames));
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dataDir = GESTLY_BENCH_DATA;
  std::vector<std::string> only;
  Rule rule{0, gestly::recognition::kOwnSpreadFactor};
  bool sweep = false;
  bool verbose = false;
  TakeLayout layout = TakeLayout::spread;
  double tilt = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--data" && hasValue) {
      dataDir = argv[++i];
    } else if (arg == "--sets" && hasValue) {
      only = gestly::bench::split(argv[++i], ',');
    } else if (arg == "--threshold" && hasValue) {
      rule = {std::strtod(argv[++i], nullptr), 0};
      if (!(rule.fixed > 0)) gestly::bench::fail("own_gesture_bench", "--threshold takes a positive number");
    } else if (arg == "--factor" && hasValue) {
      rule = {0, std::strtod(argv[++i], nullptr)};
      if (!(rule.factor > 0)) gestly::bench::fail("own_gesture_bench", "--factor takes a positive number");
    } else if (arg == "--tilt" && hasValue) {
      tilt = std::strtod(argv[++i], nullptr);
    } else if (arg == "--takes" && hasValue) {
      const std::string word = argv[++i];
      if (word != "spread" && word != "first") {
        gestly::bench::fail("own_gesture_bench", "--takes takes spread or first");
      }
      layout = word == "first" ? TakeLayout::first : TakeLayout::spread;
    } else if (arg == "--sweep") {
      sweep = true;
    } else if (arg == "--verbose") {
      verbose = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--data DIR] [--sets a,b] [--threshold T | --factor K] [--takes spread|first] "
                   "[--tilt DEG] "
                   "[--sweep] [--verbose]\n",
                   argv[0]);
      return 2;
    }
  }
  const auto sets = gestly::bench::loadLandmarkSets(dataDir, only, "own_gesture_bench");
  if (sets.empty()) gestly::bench::fail("own_gesture_bench", "no landmark sets in " + dataDir.string());
  std::vector<SetData> prepared;
  prepared.reserve(sets.size());
  for (const auto& set : sets) prepared.push_back(prepare(set, layout, tilt));

  const std::string ruleText =
      rule.factor > 0 ? "spread x " + std::to_string(rule.factor).substr(0, 5) + " within " +
                            std::to_string(gestly::recognition::kOwnMinThreshold).substr(0, 5) + ".." +
                            std::to_string(gestly::recognition::kOwnMaxThreshold).substr(0, 5)
                      : std::to_string(rule.fixed).substr(0, 5);
  std::printf(
      "Own gestures from three takes (%s) of up to %zu frames, threshold %s. tmpl = templates; held = held "
      "stretches;\nfired = stretches that fire through the hold (0.5 s at 10 frames/s); frame = held frames "
      "that match;\nframes = frames of the other classes; falseA = those that match; ff = false fires per "
      "1,000 frames and per minute.\n",
      layout == TakeLayout::first ? "one after the other" : "start, middle, end", kTakeFrames,
      ruleText.c_str());
  constexpr int kWidth = 118;
  printRule(kWidth);
  printHeader();
  printRule(kWidth);
  for (const auto& data : prepared) printSet(data, rule, verbose);
  if (!verbose) printRule(kWidth);

  if (sweep) {
    printSweep(prepared, "fixed threshold", [](int step) { return Rule{0.03 + 0.01 * step, 0}; });
    printSweep(prepared, "spread factor", [](int step) { return Rule{0, 1.0 + 0.25 * step}; });
  }
  printCost(prepared);
  return 0;
}
