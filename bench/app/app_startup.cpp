// Measures two figures of the real program:
//   1. start to tray icon: from starting `gestly` until its icon window sits in the tray (trayer on a
//      private Xvfb), over several runs, first run and later runs;
//   2. resident memory while watching a camera: the program built with a fake camera showing an open
//      palm in practice mode, after it has analysed frames for a while (VmRSS and the peak VmHWM).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop_session.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using gestly::testing::Child;
using gestly::testing::PrivateHome;
using gestly::testing::runProgram;
using gestly::testing::ScopedEnv;
using gestly::testing::TempDir;
using gestly::testing::waitUntil;
using Clock = std::chrono::steady_clock;

// Asks the X server directly (no helper process per poll, so the figure is not blurred by polling).
class TrayWatch {
 public:
  TrayWatch() : display_(XOpenDisplay(nullptr)) {}
  ~TrayWatch() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  TrayWatch(const TrayWatch&) = delete;
  TrayWatch& operator=(const TrayWatch&) = delete;

  // Does trayer's panel hold a window of class "Gestly"?
  bool holdsGestly() {
    if (display_ == nullptr) return false;
    return search(DefaultRootWindow(display_), false);
  }

 private:
  std::string windowClass(Window window) {
    XClassHint hint{};
    if (XGetClassHint(display_, window, &hint) == 0) return {};
    std::string text =
        std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return text;
  }

  bool search(Window window, bool inPanel) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
      const std::string cls = windowClass(children[i]);
      if (inPanel && cls.size() >= 7 && cls.compare(cls.size() - 7, 7, "/Gestly") == 0) {
        found = true;
      } else {
        found = search(children[i], inPanel || cls == "panel/trayer");
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  Display* display_;
};

long statusKb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return -1;
}

double startToTray(const std::string& program, const fs::path& log) {
  const auto start = Clock::now();
  Child child({program}, log);
  TrayWatch tray;
  Clock::time_point shown{};
  bool ok = false;
  while (Clock::now() - start < std::chrono::seconds(20)) {
    if (tray.holdsGestly()) {
      shown = Clock::now();
      ok = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ok ? std::chrono::duration<double>(shown - start).count() : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  gestly::testing::XServer x;
  if (!x.ok()) {
    std::fprintf(stderr, "no Xvfb\n");
    return 1;
  }
  const gestly::testing::SessionBus bus;
  ScopedEnv models("GESTLY_MODELS_DIR", GESTLY_MODELS);
  TempDir scratch;
  const std::unique_ptr<Child> trayer = gestly::testing::startTrayer(scratch / "trayer.log");
  waitUntil(gestly::testing::trayerPanelShown);

  // Start to tray: the first run of each fresh home, then a later run of the same home.
  std::vector<double> first;
  std::vector<double> later;
  for (int i = 0; i < runs; ++i) {
    PrivateHome home;
    first.push_back(startToTray(GESTLY_PROGRAM, scratch / "gestly.log"));
    later.push_back(startToTray(GESTLY_PROGRAM, scratch / "gestly.log"));
  }
  auto report = [](const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::printf("%-28s median %.3f s  min %.3f s  max %.3f s  (%zu runs)\n", what, values[values.size() / 2],
                values.front(), values.back(), values.size());
  };
  report("start to tray, first run", first);
  report("start to tray, later run", later);

  // Memory while watching: first run, so practice mode is on and every pose is watched.
  {
    PrivateHome home;
    const std::string image = (scratch / "palm.jpg").string();
    runProgram({"convert", "/usr/share/doc/opencv-doc/opencv4/html/Back_Projection_Theory0.jpg", "-resize",
                "480x480", "-gravity", "center", "-background", "white", "-extent", "640x480", image});
    ScopedEnv camera("GESTLY_E2E_CAMERA_IMAGE", image);
    Child host({GESTLY_E2E_HOST}, scratch / "host.log");
    const fs::path log = home.logFile();
    const bool named = waitUntil(
        [&] { return gestly::testing::readFile(log).find("practice: openPalm") != std::string::npos; },
        std::chrono::seconds(60));
    // Let it analyse frames for a while, sampling the resident size as it goes.
    long peakRss = 0;
    for (int i = 0; i < 50; ++i) {
      peakRss = std::max(peakRss, statusKb(host.pid(), "VmRSS"));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::printf("watching a camera (%s): VmRSS now %.1f MB, highest sampled %.1f MB, VmHWM %.1f MB\n",
                named ? "palm named" : "palm NOT named", statusKb(host.pid(), "VmRSS") / 1024.0,
                peakRss / 1024.0, statusKb(host.pid(), "VmHWM") / 1024.0);
  }
  return 0;
}
