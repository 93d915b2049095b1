// gestly-replay's analysis mode: frames go through the camera watcher's own frame analysis (pacing, hand
// reader, hold gesture) on a media clock taken from the file, and what Gestly would have seen and fired
// comes out as JSON lines. This is how a user checks a clip of their own, and how the whole recognition
// path is tested end to end.
//
// Runs on the calling thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string_view>
#include <vector>

#include "recognition/hand_detector.h"
#include "recognition/pose.h"

namespace gestly::replay {

struct AnalysisOptions {
  bool active = false;  // set by any of the flags below
  double hold = 0.5;
  std::set<recognition::Pose> poses{recognition::allPoses.begin(), recognition::allPoses.end()};
  // Frames are spaced 1/fps apart, ignoring the files' own times; the files then form one clip.
  std::optional<double> fps;
  int repeat = 1;  // each decoded frame is shown this many times (needs fps)
};

enum class FlagResult { notMine, taken, invalid };

// Reads the analysis flag `arg` (--analyse, --hold S, --poses a,b, --fps N, --repeat N); `value` yields
// the flag's argument.
FlagResult parseAnalysisFlag(std::string_view arg,
                             const std::function<std::optional<std::string_view>()>& value,
                             AnalysisOptions& options);

// Runs the files through the frame analysis and prints one line per analysed frame and per fired gesture.
// `makeDetector` gives a fresh detector per clip, or nullptr (its error is reported by the caller).
// Returns the exit status: 0 when every file was read, 1 otherwise.
int runAnalysis(const std::vector<std::filesystem::path>& files, const AnalysisOptions& options,
                const std::function<std::unique_ptr<recognition::HandDetector>()>& makeDetector,
                std::ostream& out, std::ostream& err);

}  // namespace gestly::replay
