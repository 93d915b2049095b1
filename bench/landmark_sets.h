// The labelled outside landmark sets of bench/data (see bench/data/README.md), loaded for the accuracy
// programs. Plain values; the loader reads files and is meant for single-threaded bench programs.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "handpose/hand_region.h"
#include "recognition/hand_observation.h"
#include "recognition/pose.h"

namespace gestly::bench {

// What a labelled class should read as: one of the five poses, or none of them.
using Expected = std::optional<recognition::Pose>;

struct Sample {
  std::string label;
  handpose::Landmarks points;  // frame units, y down, as the landmark model gives them
};

struct LandmarkSet {
  std::string name;
  std::string role;
  double aspect = 1;
  std::vector<Sample> samples;       // in recorded order
  std::vector<std::string> classes;  // in the order the class file lists them
  std::map<std::string, Expected> expected;
};

std::vector<std::string> split(const std::string& text, char separator);
std::string trim(const std::string& text);

// "none" or a pose's raw value into `expected`; false for any other word.
bool parseExpected(const std::string& word, Expected* expected);
std::string expectedWord(const Expected& expected);

// Prints "<program>: <message>" and exits with status 1.
[[noreturn]] void fail(const char* program, const std::string& message);

// Every set under `data` (only those named in `only`, unless it is empty), the tuning set first. Fails the
// program on a malformed file.
std::vector<LandmarkSet> loadLandmarkSets(const std::filesystem::path& data,
                                          const std::vector<std::string>& only, const char* program);

// A row as the engine turns the landmark model's output into a hand observation.
recognition::HandObservation observationOf(const Sample& sample);

}  // namespace gestly::bench
