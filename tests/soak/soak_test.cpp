// The program for minutes on a private X server with trayer, a private bus and a fake camera that shows
// an open palm and no hand in turn, while watching is switched off and on, the settings window is opened
// and closed, its Test button pressed, and cameras come and go; more than a thousand gestures fire, each
// with its command, chime and panel. Threads and descriptors must end where they started and resident
// memory where it stood after a warm-up, give or take a stated bound, and the settings file must still
// hold what was set.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_session.h"
#include "settings/settings_json.h"
#include "support.h"

namespace gestly {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::readFile;
using testing::settingsWindowShown;
using testing::waitUntil;
using namespace std::chrono_literals;

// Growth allowed from the first reading to the last. Threads and descriptors come and go with the
// camera's pipeline and the command children, so each reading is the least seen over a few seconds; a
// leak of one per cycle would pass these bounds many times over.
constexpr int kThreadSlack = 2;
constexpr int kDescriptorSlack = 4;
// Memory is judged from a reading taken once kWarmUpFires gestures have fired to the end, after at least
// kFires. Before it the program grows by 13 to 23 MiB: the window, the panel, the chime's pipeline, the
// second camera and an allocator arena for each new thread (Qt's pool alone brings one a core). After it,
// measured over 1,200 gestures, resident memory and the allocator's bytes in use stayed within 0.5 MiB of
// the warm-up reading. The bounds leave room for a busy machine (a camera frame in flight is 0.6 MiB) and
// still fail a leak of 8 KiB a gesture, which adds more than 5 MiB over the 700 gestures after the
// warm-up. Bytes in use are judged as well as resident memory, as they do not hide a leak in memory the
// allocator already held.
constexpr std::size_t kWarmUpFires = 300;
constexpr std::size_t kFires = 1000;
constexpr long kMemorySlackKiB = 4 * 1024;
constexpr long kHeapSlackKiB = 3 * 1024;

// The fake camera shows a hand for one slide time and no hand for two; with the shortest hold time the
// hand fires on each showing, and lowering it for longer than the release time lets the next one fire.
constexpr double kSlideSeconds = 0.5;
constexpr double kHoldSeconds = 0.3;
// Test button presses in each cycle, one after the other, each waited for; they bring the gestures
// fired past kFires within minutes.
constexpr int kTestsPerCycle = 40;

std::size_t entries(const fs::path& folder) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

struct Usage {
  std::string threadNames;  // sorted, for the report
  int threads = 0;          // all but Qt's shared pool
  int pooled = 0;           // Qt's shared pool: grows to one a core on demand, shrinks after 30 s idle
  int descriptors = 0;
  long residentKiB = 0;
  long heapKiB = -1;      // the allocator's bytes in use, when the host answers
  long heapHeldKiB = -1;  // what the allocator holds from the system
};

Usage usageOf(pid_t pid) {
  const fs::path proc = "/proc/" + std::to_string(pid);
  Usage usage;
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(proc / "task", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::string name = readFile(it->path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    (name == "Thread (pooled)" ? usage.pooled : usage.threads) += 1;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) usage.threadNames += (usage.threadNames.empty() ? "" : ",") + name;
  usage.descriptors = static_cast<int>(entries(proc / "fd"));
  std::istringstream status(readFile(proc / "status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) usage.residentKiB = std::atol(line.c_str() + 6);
  }
  return usage;
}

// The fewest threads and descriptors and the least resident memory seen over a few seconds: a command's
// thread or a restarting pipeline (a few MiB of buffers for a moment) passes, a leak stays.
Usage settledUsageOf(pid_t pid) {
  Usage least = usageOf(pid);
  waitUntil(
      [&] {
        const Usage now = usageOf(pid);
        if (now.threads < least.threads) least.threadNames = now.threadNames;
        least.threads = std::min(least.threads, now.threads);
        least.pooled = std::min(least.pooled, now.pooled);
        least.descriptors = std::min(least.descriptors, now.descriptors);
        least.residentKiB = std::min(least.residentKiB, now.residentKiB);
        return false;
      },
      5s);
  return least;
}

// The allocator's figures from the host, into `usage`.
void addHeap(Usage& usage, const std::string& reply) {
  const auto quote = reply.find('"');
  if (quote == std::string::npos) return;
  std::istringstream numbers(reply.substr(quote + 1));
  long long inUse = -1;
  long long held = -1;
  if (numbers >> inUse >> held) {
    usage.heapKiB = static_cast<long>(inUse / 1024);
    usage.heapHeldKiB = static_cast<long>(held / 1024);
  }
}

std::string describe(const Usage& u) {
  return std::to_string(u.threads) + " threads + " + std::to_string(u.pooled) + " pooled, " +
         std::to_string(u.descriptors) + " descriptors, " + std::to_string(u.residentKiB) +
         " KiB resident, heap " + std::to_string(u.heapKiB) + " KiB in use of " +
         std::to_string(u.heapHeldKiB) + " KiB held (threads: " + u.threadNames + ")";
}

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok());
    ASSERT_TRUE(bus_.ok());
    fs::create_directories(home_ / "slides");
    env_.push_back(std::make_unique<testing::ScopedEnv>("QT_QPA_PLATFORM", "xcb"));
    env_.push_back(std::make_unique<testing::ScopedEnv>("GESTLY_SOAK_SLIDES", (home_ / "slides").string()));
    env_.push_back(
        std::make_unique<testing::ScopedEnv>("GESTLY_SOAK_SLIDE_SECONDS", std::to_string(kSlideSeconds)));
    trayer_ = testing::startTrayer(home_ / "trayer.log");
    ASSERT_TRUE(trayer_) << readFile(home_ / "trayer.log");
  }

  void TearDown() override {
    host_.reset();
    trayer_.reset();
  }

  [[nodiscard]] fs::path settingsFile() const { return home_.settingsFile(); }
  [[nodiscard]] std::string gestlyLog() const { return readFile(home_.logFile()); }
  [[nodiscard]] std::string hostLog() const { return readFile(home_ / "host.log"); }

  std::optional<settings::Settings> savedSettings() const {
    if (!fs::exists(settingsFile())) return std::nullopt;
    return settings::readSettings(readFile(settingsFile()));
  }

  static std::string call(const std::string& method, std::optional<std::string> argument = {}) {
    return testing::callProbe("org.gestly.Soak", "/soak", method, argument);
  }

  bool watchingSaved(bool on) const {
    const auto s = savedSettings();
    return s && s->watching == on;
  }

  // Waits until the log has more lines containing `what` than `before`.
  bool logGrows(const std::string& what, std::size_t before) const {
    return waitUntil([&] { return count(gestlyLog(), what) > before; }, 30s);
  }

  testing::XServer x_;
  testing::SessionBus bus_;
  testing::PrivateHome home_;
  std::vector<std::unique_ptr<testing::ScopedEnv>> env_;
  std::unique_ptr<Child> trayer_;
  std::unique_ptr<Child> host_;
};

TEST_F(Soak, ThreadsDescriptorsAndMemoryStayPutAndSettingsSurvive) {
  const char* secondsText = std::getenv("GESTLY_SOAK_SECONDS");
  const int seconds = secondsText != nullptr ? std::atoi(secondsText) : 180;
  ASSERT_GT(seconds, 0);

  // Only the open palm fires, and its command leaves a mark; watching, not practice; the shortest hold,
  // the chime and the panel on.
  const fs::path marks = home_ / "fired.txt";
  settings::Settings written;
  for (auto& [key, entry] : written.gestures) entry.enabled = false;
  auto& palm = written.gestures["openPalm"];
  palm.enabled = true;
  palm.action.kind = settings::ActionKind::command;
  palm.action.command = "printf x >> '" + marks.string() + "'";
  written.watching = true;
  written.holdTime = kHoldSeconds;
  written.sound = true;
  written.hud = true;
  fs::create_directories(settingsFile().parent_path());
  testing::writeFile(settingsFile(), settings::writeSettings(written));

  host_ = std::make_unique<Child>(std::vector<std::string>{GESTLY_SOAK_HOST}, home_ / "host.log");
  const auto fired = [&] { return readFile(marks).size(); };
  ASSERT_TRUE(waitUntil([&] { return fired() > 0; }, 60s)) << gestlyLog() << hostLog();
  const auto usage = [&](bool settled) {
    // Resident memory is read with the allocator's free pages given back: once seen, 4 MiB freed but held
    // (in use unchanged) crossed the bound on the last reading of a run that leaked nothing.
    call("Trim");
    Usage u = settled ? settledUsageOf(host_->pid()) : usageOf(host_->pid());
    addHeap(u, call("Heap"));
    return u;
  };
  const Usage start = usage(true);

  const auto started = std::chrono::steady_clock::now();
  std::optional<Usage> first;
  std::optional<Usage> warm;
  std::size_t firedAtWarm = 0;
  std::size_t cameraFires = 0;
  std::ostringstream series;  // fires and resident KiB after each cycle
  int cycles = 0;
  // One cycle: watching off and on, the settings window opened, its Test button pressed a number of
  // times and the window closed, a second camera plugged, the watched one unplugged and plugged back, the
  // second one unplugged, and the camera's palm fired twice. The first cycle warms up what is made once
  // (the window, the second camera's device); the first reading follows it.
  while (!first || fired() < kFires ||
         std::chrono::steady_clock::now() - started < std::chrono::seconds(seconds)) {
    SCOPED_TRACE("cycle " + std::to_string(cycles));
    ASSERT_FALSE(host_->exited()) << hostLog();

    ASSERT_NE(call("Trigger", "Watch for Gestures").find("true"), std::string::npos);
    ASSERT_TRUE(waitUntil([&] { return watchingSaved(false); }));
    ASSERT_NE(call("Trigger", "Watch for Gestures").find("true"), std::string::npos);
    ASSERT_TRUE(waitUntil([&] { return watchingSaved(true); }));

    ASSERT_NE(call("Trigger", "Settings\u2026").find("true"), std::string::npos);
    ASSERT_TRUE(waitUntil(settingsWindowShown));
    for (int i = 0; i < kTestsPerCycle; ++i) {
      const std::size_t before = fired();
      // The command's mark can land before its end reaches the window, which takes no press till then.
      std::string reply;
      ASSERT_TRUE(waitUntil([&] {
        return (reply = call("Test", "openPalm")).find("true") != std::string::npos;
      })) << "press "
          << i << ": " << reply << hostLog();
      ASSERT_TRUE(waitUntil([&] { return fired() > before; })) << gestlyLog();
    }
    call("CloseSettings");
    ASSERT_TRUE(waitUntil([] { return !settingsWindowShown(); }));

    const std::size_t onB = count(gestlyLog(), "watching with Soak Camera B");
    const std::size_t onA = count(gestlyLog(), "watching with Soak Camera A");
    ASSERT_NE(call("Plug", "b").find("true"), std::string::npos);
    ASSERT_NE(call("Unplug", "a").find("true"), std::string::npos);
    ASSERT_TRUE(logGrows("watching with Soak Camera B", onB)) << gestlyLog();
    ASSERT_NE(call("Plug", "a").find("true"), std::string::npos);
    ASSERT_NE(call("Unplug", "b").find("true"), std::string::npos);
    ASSERT_TRUE(logGrows("watching with Soak Camera A", onA)) << gestlyLog();

    // A hand, no hand and a hand again on the same camera: the palm fires twice.
    const std::size_t before = fired();
    ASSERT_TRUE(waitUntil([&] { return fired() >= before + 2; }, 30s)) << gestlyLog();
    cameraFires += fired() - before;
    ++cycles;
    if (!first) first = usage(true);
    if (!warm && fired() >= kWarmUpFires) {
      warm = usage(true);
      firedAtWarm = fired();
    }
    const Usage now = usage(false);
    series << ' ' << fired() << ':' << now.residentKiB << '/' << now.heapKiB;
  }
  const double mediaSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const Usage last = usage(true);

  // Watching off, saved and read back with everything else as written.
  ASSERT_NE(call("Trigger", "Watch for Gestures").find("true"), std::string::npos);
  ASSERT_TRUE(waitUntil([&] { return watchingSaved(false); }));
  call("Trigger", "Quit Gestly");
  ASSERT_TRUE(waitUntil([&] { return host_->exited(); }));
  EXPECT_EQ(host_->status(), 0);
  const auto kept = savedSettings();
  ASSERT_TRUE(kept);
  settings::Settings expected = written;
  expected.watching = false;
  EXPECT_EQ(settings::writeSettings(*kept), settings::writeSettings(expected));

  std::ostringstream figures;
  figures << "soak: " << mediaSeconds << " s of camera time, " << cycles << " cycles, " << fired()
          << " gestures fired (" << cameraFires << " or more by the camera, the rest by Test), "
          << fired() - firedAtWarm << " after warm-up\n"
          << "soak: start   " << describe(start) << "\n"
          << "soak: cycle 1 " << describe(*first) << "\n"
          << "soak: warm    " << describe(*warm) << " (after " << firedAtWarm << " fires)\n"
          << "soak: end     " << describe(last) << "\n"
          << "soak: growth after warm-up " << last.residentKiB - warm->residentKiB << " KiB resident, "
          << last.heapKiB - warm->heapKiB << " KiB heap in use\n"
          << "soak: fires:resident/heap KiB after each cycle" << series.str() << "\n"
          << "soak: bounds +" << kThreadSlack << " threads, pooled at most one a core, +" << kDescriptorSlack
          << " descriptors beyond the pool's from cycle 1, +" << kMemorySlackKiB << " KiB resident and +"
          << kHeapSlackKiB << " KiB heap in use from warm-up\n";
  std::cout << figures.str();
  if (const char* report = std::getenv("GESTLY_SOAK_REPORT"); report != nullptr && *report != '\0') {
    std::ofstream(report) << figures.str();
  }

  EXPECT_GE(fired(), kFires);
  EXPECT_GT(fired(), firedAtWarm) << "gestures kept firing to the end";
  EXPECT_LE(last.threads, first->threads + kThreadSlack) << figures.str();
  EXPECT_LE(last.pooled, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
      << figures.str();
  // Each thread of Qt's pool holds one wake-up descriptor of its own (seen in the figures: 8 pooled
  // threads and 9 descriptors more after cycle 1, 6 and 6 more by the end on 15 cores), and the pool is
  // bounded above; the descriptors beyond the pool's are what must stay put.
  EXPECT_LE(last.descriptors - last.pooled, first->descriptors - first->pooled + kDescriptorSlack)
      << figures.str();
  EXPECT_LE(last.residentKiB, warm->residentKiB + kMemorySlackKiB) << figures.str();
  ASSERT_GE(warm->heapKiB, 0) << "the host answers with the allocator's figures";
  EXPECT_LE(last.heapKiB, warm->heapKiB + kHeapSlackKiB) << figures.str();
}

}  // namespace
}  // namespace gestly
