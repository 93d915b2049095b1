/*
 * Reads the command-line flags of the analysis mode and runs decoded frames through a
 * camera::AnalysisReplay, which is given the output stream to write to. Each flag taken switches
 * the mode on in the shared options, which runAnalysis later reads. There, frames go from
 * decodeFrames straight into the current replay, stamped either with the file's own time or with
 * one counted from the frames shown.
 */
#include "analysis_mode.h"

#include <charconv>
#include <cmath>
#include <string>

#include "camera/frame_replay.h"
#include "frame_source.h"

namespace gestly::replay {
namespace {

// The whole text must be the number: "5s" stops short of the end and is refused. std::from_chars
// accepts "inf" and "nan", hence the finite check.
std::optional<double> positiveNumber(std::string_view text) {
  double value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

// Empty words are skipped and duplicates merge in the set, while one unknown name refuses the
// whole list. An empty text gives an empty set, not a failure.
std::optional<std::set<recognition::Pose>> poseList(std::string_view text) {
  std::set<recognition::Pose> poses;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto word = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (word.empty()) continue;
    const auto pose = recognition::poseFromRawValue(word);
    if (!pose) return std::nullopt;
    poses.insert(*pose);
  }
  return poses;
}

}  // namespace

FlagResult parseAnalysisFlag(std::string_view arg,
                             const std::function<std::optional<std::string_view>()>& value,
                             AnalysisOptions& options) {
  if (arg == "--analyse" || arg == "--analyze") {
    options.active = true;
    return FlagResult::taken;
  }
  // Foreign flags must leave before value() is called, since that call may consume the next
  // argument.
  if (arg != "--hold" && arg != "--poses" && arg != "--fps" && arg != "--repeat") return FlagResult::notMine;
  options.active = true;
  const auto text = value();
  if (!text) return FlagResult::invalid;
  if (arg == "--poses") {
    auto poses = poseList(*text);
    if (!poses) return FlagResult::invalid;
    options.poses = std::move(*poses);
    return FlagResult::taken;
  }
  const auto number = positiveNumber(*text);
  if (!number) return FlagResult::invalid;
  if (arg == "--hold") {
    options.hold = *number;
  } else if (arg == "--fps") {
    options.fps = *number;
  } else {
    // "3" and "3.0" pass, "2.5" does not. The upper bound also keeps the cast to int in range.
    if (*number != std::floor(*number) || *number > 100000) return FlagResult::invalid;
    options.repeat = static_cast<int>(*number);
  }
  return FlagResult::taken;
}

int runAnalysis(const std::vector<std::filesystem::path>& files, const AnalysisOptions& options,
                const std::function<std::unique_ptr<recognition::HandDetector>()>& makeDetector,
                std::ostream& out, std::ostream& err) {
  // Without a fixed rate, repeated frames would all carry the same file time.
  if (options.repeat > 1 && !options.fps) {
    err << "gestly-replay: --repeat needs --fps\n";
    return 2;
  }
  std::unique_ptr<camera::AnalysisReplay> replay;
  auto newClip = [&]() -> bool {
    auto detector = makeDetector();
    if (!detector) return false;
    replay = std::make_unique<camera::AnalysisReplay>(std::move(detector), options.hold, options.poses, out);
    return true;
  };
  // With --fps the files are the frames of one clip; otherwise each file is a clip on its own clock.
  if (options.fps && !newClip()) return 1;
  std::size_t shown = 0;
  int status = 0;
  for (const auto& file : files) {
    if (!options.fps && !newClip()) return 1;
    const auto failure = decodeFrames(file, [&](const Frame& frame) {
      for (int i = 0; i < options.repeat; ++i) {
        // The count runs on across files: at 10 fps with repeat 2, the first frame is shown at 0
        // and 0.1 s, the second at 0.2 and 0.3 s.
        const double time = options.fps ? static_cast<double>(shown) / *options.fps : frame.time;
        replay->feed(frame.image, time);
        ++shown;
      }
      return true;
    });
    // A bad file does not stop the run. Frames decoded before the failure have already been fed to
    // the replay.
    if (failure) {
      err << "gestly-replay: " << *failure << "\n";
      status = 1;
    }
  }
  out.flush();
  return status;
}

}  // namespace gestly::replay
