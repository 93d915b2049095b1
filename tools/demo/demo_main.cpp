// gestly-demo: Gestly without a webcam. The program itself, built from the same code, with one fake camera
// that shows hand photos in turn (an open palm, then no hand), so a newcomer or a reviewer can watch it
// name and fire gestures. It keeps its settings and log in a fresh folder of its own, so every demo starts
// like a first run and the user's own settings stay untouched. Built in the build tree, never installed.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "program/program.h"
#include "slideshow_camera.h"

namespace {

constexpr const char* kUsage =
    "usage: gestly-demo [--seconds S] [--settings FILE] [photo.jpg ...]\n"
    "Runs Gestly with a fake camera showing the photos in turn, each for S seconds (default 3).\n"
    "--settings starts from a copy of FILE instead of a first run.\n"
    "Without photos it shows an open palm and no hand from the opencv-doc package.\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "gestly-demo: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3.0;
  std::vector<std::filesystem::path> photos;
  std::filesystem::path settingsFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--seconds" && i + 1 < argc) {
      char* end = nullptr;
      seconds = std::strtod(argv[++i], &end);
      if (end == nullptr || *end != '\0' || !(seconds >= 0.5 && seconds <= 600)) {
        return fail("--seconds takes a number from 0.5 to 600");
      }
    } else if (arg == "--settings" && i + 1 < argc) {
      settingsFile = argv[++i];
      if (!std::filesystem::is_regular_file(settingsFile))
        return fail("no such settings file: " + settingsFile.string());
    } else if (!arg.empty() && arg[0] == '-') {
      std::fputs(kUsage, stderr);
      return fail("unknown option " + arg);
    } else {
      photos.emplace_back(arg);
    }
  }
  if (photos.empty()) {
    photos = gestly::demo::defaultSlides();
    if (!std::filesystem::exists(photos.front())) {
      return fail("the demo photos are missing: install the Debian package opencv-doc (scripts/test does)");
    }
  }

  for (const auto& photo : photos) {
    if (!std::filesystem::is_regular_file(photo)) return fail("no such photo: " + photo.string());
  }

  gestly::program::Overrides overrides;
  // Runs once the program knows it has a display, before the settings and the log are first touched and
  // before Gestly's own threads start. The demo sets its folders here, once; a failure ends the demo at
  // once (concurrency-mt-unsafe is silenced for those calls).
  overrides.beforeStart = [&photos, &settingsFile, seconds] {
    std::string folder = (std::filesystem::temp_directory_path() / "gestly-demo-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr)
      std::exit(fail("cannot make a folder for the demo's settings"));  // NOLINT(concurrency-mt-unsafe)
    const std::filesystem::path home = folder;
    std::filesystem::create_directories(home / "slides");
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);    // NOLINT(concurrency-mt-unsafe)
    if (!settingsFile.empty()) {
      std::error_code copyError;
      std::filesystem::create_directories(home / "config" / "Gestly", copyError);
      std::filesystem::copy_file(settingsFile, home / "config" / "Gestly" / "settings.json", copyError);
      if (copyError) {
        std::exit(  // NOLINT(concurrency-mt-unsafe)
            fail("cannot copy " + settingsFile.string() + ": " + copyError.message()));
      }
    }
    std::string error;
    const auto camera =
        gestly::demo::slideshow("demo-camera", "Demo Camera", photos, seconds, home / "slides", 15, &error);
    if (!camera) std::exit(fail(error));  // NOLINT(concurrency-mt-unsafe)
    std::printf("gestly-demo: the \"Demo Camera\" shows %zu photos in turn, %.1f s each\n", photos.size(),
                seconds);
    std::printf("gestly-demo: settings in %s/config/Gestly, log in %s/state/Gestly/gestly.log\n",
                folder.c_str(), folder.c_str());
    std::fflush(stdout);
    gestly::camera::fakes::install();
    gestly::camera::fakes::plug(*camera);
  };
  // Options are the demo's own; Qt sees none of them.
  int qtArgc = 1;
  return gestly::program::run(qtArgc, argv, overrides);
}
