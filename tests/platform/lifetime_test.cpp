// The program's end and its buses, in a real child process (lifetime_child): a signal ends it as Quit
// does, and losing the buses does not end it at all.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_session.h"
#include "support.h"

namespace gestly::platform {
namespace {

namespace fs = std::filesystem;
using gestly::testing::readFile;
using gestly::testing::waitUntil;

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Returns the last line with its newline. The search starts at size - 2 to step over the final
// newline: for "a\nb\n" it starts at index 2, finds the newline at 1 and returns "b\n". Shorter
// text returns early, since size - 2 would wrap around.
std::string lastLine(const std::string& text) {
  if (text.size() < 2) return {};
  const std::size_t start = text.rfind('\n', text.size() - 2);
  return text.substr(start == std::string::npos ? 0 : start + 1);
}

// A bus daemon of our own, standing for the system bus; DBUS_SYSTEM_BUS_ADDRESS points to it while alive.
class SystemBus {
 public:
  SystemBus() {
    std::string output;
    // With --fork the started process returns once the daemon runs in the background, so
    // runProgram can finish. Both print options write to descriptor 1, the output captured here.
    gestly::testing::runProgram(
        {"dbus-daemon", "--config-file=" + gestly::testing::writeSessionBusConfig(dir_.path()).string(),
         "--fork", "--print-address=1", "--print-pid=1"},
        &output);
    std::istringstream lines(output);
    std::getline(lines, address_);
    // If the daemon did not start there is no number to read, pid_ does not become positive and
    // ok() stays false.
    lines >> pid_;
    if (!address_.empty()) env_.emplace("DBUS_SYSTEM_BUS_ADDRESS", address_);
  }
  ~SystemBus() { stop(); }
  SystemBus(const SystemBus&) = delete;
  SystemBus& operator=(const SystemBus&) = delete;
  [[nodiscard]] bool ok() const { return pid_ > 0; }
  void stop() {
    // The check matters: kill with -1 would signal every process this user may signal, and 0 the
    // whole process group. Setting pid_ to -1 afterwards makes a second stop, such as the
    // destructor's, do nothing.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    pid_ = -1;
  }

 private:
  gestly::testing::TempDir dir_;
  std::string address_;
  int pid_ = -1;
  std::optional<gestly::testing::ScopedEnv> env_;
};

class Lifetime : public ::testing::Test {
 protected:
  std::unique_ptr<gestly::testing::Child> start(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv{GESTLY_LIFETIME_CHILD, folder.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // Output and beats of an earlier child must go first, or its "ready" would end the wait below
    // before the new child has started.
    fs::remove(output);
    fs::remove(folder / "beats");
    auto child = std::make_unique<gestly::testing::Child>(argv, output);
    // The wait also ends when the child exits, so a failed start is not waited out. Callers
    // therefore check exited() before going on.
    EXPECT_TRUE(waitUntil([&] {
      return readFile(output).find("ready") != std::string::npos || child->exited();
    })) << readFile(output);
    return child;
  }
  // Gives 0 while the file is missing or empty, since stoi throws then. The child renames a
  // finished file into place, so half a number is never read.
  int beats() {
    try {
      return std::stoi(readFile(folder / "beats"));
    } catch (...) {
      return 0;
    }
  }

  // Declared before folder and output, whose initial values are built from it.
  gestly::testing::PrivateHome home;
  fs::path folder = home / "XDG_RUNTIME_DIR/gestly";
  fs::path output = home / "child.out";
};

TEST_F(Lifetime, TermIntAndHupQuitCleanly) {
  // No buses here: the signals alone.
  const gestly::testing::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session");
  const gestly::testing::ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system");
  // The memory backend lets GSettings answer without a settings service on a bus.
  const gestly::testing::ScopedEnv backend("GSETTINGS_BACKEND", "memory");
  for (const auto& [signal, name] :
       {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}, std::pair{SIGHUP, "SIGHUP"}}) {
    SCOPED_TRACE(name);
    // Each signal gets a fresh log, because the counts below must cover one child only.
    fs::remove(home.logFile());
    auto child = start();
    ASSERT_FALSE(child->exited()) << readFile(output);
    // Seen here first, so that its absence at the end shows the wind-down removed it.
    ASSERT_TRUE(fs::exists(folder / "gestly.socket"));
    ::kill(child->pid(), signal);
    ASSERT_TRUE(waitUntil([&] { return child->exited(); }));
    // A child killed by the signal itself would report -1, as in the unguarded case below; 0 means
    // the event loop was left normally.
    EXPECT_EQ(child->status(), 0);
    const std::string log = readFile(home.logFile());
    // Every line queued before the signal is in the file, and the wind-down ran to its end.
    EXPECT_NE(log.find(" line 1999\n"), std::string::npos);
    EXPECT_EQ(count(log, " line "), 2000);
    EXPECT_EQ(count(log, std::string("quitting on ") + name), 1);
    EXPECT_NE(lastLine(log).find(" stopped\n"), std::string::npos) << lastLine(log);
    EXPECT_FALSE(fs::exists(folder / "gestly.socket"));
  }
}

TEST_F(Lifetime, LosingBothBusesEndsNothingAndIsLoggedOnce) {
  struct Case {
    const char* name;
    bool guarded;
  };
  // The unguarded run is the control: it shows that the loss really reaches the process, so
  // surviving it in the guarded run means something.
  for (const Case& c : {Case{"guarded", true}, Case{"unguarded, as GLib leaves it", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove(home.logFile());
    // Both buses must exist before start, because the child takes their addresses from the
    // environment it inherits.
    auto sessionBus = std::make_unique<gestly::testing::SessionBus>();
    auto systemBus = std::make_unique<SystemBus>();
    ASSERT_TRUE(sessionBus->ok() && systemBus->ok());
    auto child = start(c.guarded ? std::vector<std::string>{} : std::vector<std::string>{"--unguarded"});
    ASSERT_FALSE(child->exited()) << readFile(output);

    sessionBus.reset();
    systemBus.reset();
    if (!c.guarded) {
      // GLib's shared connection ends the process when its bus goes.
      EXPECT_TRUE(waitUntil([&] { return child->exited(); }));
      EXPECT_EQ(child->status(), -1) << "killed by a signal";
      continue;
    }
    const std::string lostSession = "lost the session bus; going on without it until it returns";
    const std::string lostSystem = "lost the system bus; going on without it until it returns";
    ASSERT_TRUE(waitUntil([&] {
      const std::string log = readFile(home.logFile());
      return count(log, lostSession) > 0 && count(log, lostSystem) > 0;
    }));
    // Still working: it keeps asking GSettings, and the session monitor has tried the buses again.
    const int before = beats();
    // At one beat per 50 ms, 60 more beats take about 3 seconds, long enough for a delayed exit or
    // a repeated log line to show.
    EXPECT_TRUE(waitUntil([&] { return beats() > before + 60; }));
    EXPECT_FALSE(child->exited());
    ::kill(child->pid(), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return child->exited(); }));
    EXPECT_EQ(child->status(), 0);
    const std::string log = readFile(home.logFile());
    // Counted only after the child has ended, so a message repeated during the retries would be
    // caught.
    EXPECT_EQ(count(log, lostSession), 1) << log.substr(log.find("line 1999"));
    EXPECT_EQ(count(log, lostSystem), 1);
  }
}

}  // namespace
}  // namespace gestly::platform
