// gestly-replay: runs still images or a video through Gestly's hand-pose engine and hand reader, and
// prints one JSON object per frame on standard output. Errors go to standard error; the exit status is
// 0 when every file was read, 1 when one was not, 2 for a wrong command line.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "analysis_mode.h"
#include "frame_report.h"
#include "frame_source.h"
#include "handpose/hand_tracker.h"

namespace {

// Printed on standard output when help is asked for, and on standard error when the command line
// is wrong.
constexpr std::string_view kUsage =
    "usage: gestly-replay [--landmarks] [--models DIR] [--palm lite|full] [--landmark lite|full] FILE...\n"
    "Prints one JSON line per frame of each image or video FILE: the hands found, each with its side and\n"
    "pose (null when none), and with --landmarks its 21 joints as [x, y, confidence], y growing upward.\n"
    "\n"
    "       gestly-replay [--analyse] [--hold S] [--poses P,...] [--fps N [--repeat N]] [model options] "
    "FILE...\n"
    "Runs the frames through Gestly's frame analysis on the files' own clock (or N frames a second, each\n"
    "frame shown --repeat times) and prints a line per analysed frame (hands, pose, isLeft) and per fired\n"
    "gesture ({\"t\":..., \"fire\":\"thumbsUp\", \"isLeft\":false}). Hold time default 0.5 s, all poses "
    "enabled.\n";

// Everything the command line decides. The members' initial values are the defaults, so parse only
// overwrites what a flag names; analysis.active picks which of the two modes main runs.
struct Options {
  gestly::replay::ReportOptions report;
  std::filesystem::path modelsDir = gestly::handpose::defaultModelsDir();
  gestly::handpose::ModelChoice models = gestly::handpose::kDefaultModels;
  std::vector<std::filesystem::path> files;
  gestly::replay::AnalysisOptions analysis;
};

std::optional<gestly::handpose::ModelSize> modelSize(std::string_view text) {
  if (text == "lite") return gestly::handpose::ModelSize::lite;
  if (text == "full") return gestly::handpose::ModelSize::full;
  return std::nullopt;
}

// Reads arguments left to right, so a repeated flag's last value wins. Absent means a wrong
// command line, which includes one without files; main then prints the usage and returns 2.
std::optional<Options> parse(int argc, char** argv) {
  Options options;
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Captures the loop's index by reference: taking a value moves i on, so the loop does not read
    // it again as a flag. The next argument is taken whatever it looks like, even with a leading
    // dash.
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    // The empty test must come before arg[0] is read. After "--", a file whose name starts with a
    // dash can be given.
    if (onlyFiles || arg.empty() || arg[0] != '-') {
      options.files.emplace_back(arg);
    } else if (arg == "--") {
      onlyFiles = true;
    } else if (arg == "--landmarks") {
      options.report.landmarks = true;
    } else if (arg == "--models") {
      const auto dir = value();
      if (!dir) return std::nullopt;
      options.modelsDir = *dir;
    } else if (arg == "--palm" || arg == "--landmark") {
      const auto text = value();
      // A missing value and an unknown size both end up absent here, so one check refuses both.
      const auto size = text ? modelSize(*text) : std::nullopt;
      if (!size) return std::nullopt;
      (arg == "--palm" ? options.models.palm : options.models.landmark) = *size;
    } else if (const auto taken = gestly::replay::parseAnalysisFlag(arg, value, options.analysis);
               taken != gestly::replay::FlagResult::notMine) {
      if (taken == gestly::replay::FlagResult::invalid) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (options.files.empty()) return std::nullopt;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // Help counts only as the sole argument; next to others it reaches parse, which does not know it
  // as a flag.
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  const auto options = parse(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  std::string error;
  if (options->analysis.active) {
    // Reports its own error, because runAnalysis returns 1 without a message when it gets no
    // detector. It may be called once per file, so the models directory and sizes are read from
    // the options each time.
    auto makeDetector = [&]() -> std::unique_ptr<gestly::recognition::HandDetector> {
      auto detector = gestly::handpose::makeHandTracker(options->modelsDir, options->models, &error);
      if (!detector) std::cerr << "gestly-replay: " << error << "\n";
      return detector;
    };
    return gestly::replay::runAnalysis(options->files, options->analysis, makeDetector, std::cout, std::cerr);
  }
  // One tracker serves all files here, unlike the analysis mode, which asks for a new detector per
  // clip.
  auto tracker = gestly::handpose::makeHandTracker(options->modelsDir, options->models, &error);
  if (!tracker) {
    std::cerr << "gestly-replay: " << error << "\n";
    return 1;
  }
  int status = 0;
  for (const auto& file : options->files) {
    // Each file is its own clip: hands tracked in one say nothing about the next.
    tracker->resetTracking();
    const auto failure = gestly::replay::decodeFrames(file, [&](const gestly::replay::Frame& frame) {
      // The detector runs while the report is being filled in; if it yields no result, frameJson
      // prints the frame with an error instead of hands, and the exit status stays as it was.
      gestly::replay::FrameReport report{file.string(),     frame.index,        frame.time,
                                         frame.image.width, frame.image.height, tracker->detect(frame.image)};
      std::cout << gestly::replay::frameJson(report, options->report) << '\n';
      return true;
    });
    // Pushes out this file's lines before its error, if there is one, goes to standard error.
    std::cout.flush();
    if (failure) {
      std::cerr << "gestly-replay: " << *failure << "\n";
      // Sticks once set: later files are still read, but their success does not bring the status
      // back to 0.
      status = 1;
    }
  }
  return status;
}
