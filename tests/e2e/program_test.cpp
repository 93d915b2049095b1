// The installed program's front door: with no display it says so and fails instead of aborting in Qt, and
// its desktop launcher is one a desktop accepts.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "desktop_session.h"
#include "support.h"

namespace gestly {
namespace {

using testing::ScopedEnv;

TEST(Program, WithoutADisplaySaysSoAndExitsNonZero) {
  const testing::TempDir home;
  const ScopedEnv config("XDG_CONFIG_HOME", (home / "config").string());
  const ScopedEnv state("XDG_STATE_HOME", (home / "state").string());
  const ScopedEnv display("DISPLAY", std::nullopt);
  const ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  const ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
  for (const char* program : {GESTLY_PROGRAM, GESTLY_DEMO}) {
    std::string output;
    EXPECT_EQ(testing::runProgram({program}, &output), 1) << program << ": " << output;
    EXPECT_NE(output.find("no display"), std::string::npos) << program << ": " << output;
  }
}

TEST(Program, WithAnUnreachableDisplaySaysSoAndExitsNonZero) {
  const testing::TempDir home;
  const ScopedEnv config("XDG_CONFIG_HOME", (home / "config").string());
  const ScopedEnv state("XDG_STATE_HOME", (home / "state").string());
  const ScopedEnv runtime("XDG_RUNTIME_DIR", home.path().string());
  const ScopedEnv display("DISPLAY", ":9876");  // no server listens there
  const ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-gone");
  const ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
  std::string output;
  EXPECT_EQ(testing::runProgram({GESTLY_PROGRAM}, &output), 1) << output;
  EXPECT_NE(output.find("cannot connect to the desktop session"), std::string::npos) << output;
}

TEST(Program, APlatformChosenByHandWithoutItsDisplaySaysSoAndExitsNonZero) {
  const testing::TempDir home;
  const ScopedEnv config("XDG_CONFIG_HOME", (home / "config").string());
  const ScopedEnv state("XDG_STATE_HOME", (home / "state").string());
  const ScopedEnv runtime("XDG_RUNTIME_DIR", home.path().string());
  struct Case {
    const char* platform;
    std::optional<std::string> display;
    std::optional<std::string> wayland;
    const char* says;
  };
  for (const auto& c : {Case{"xcb", std::nullopt, std::nullopt, "DISPLAY is not set"},
                        Case{"xcb", ":9876", std::nullopt, "DISPLAY=:9876 cannot be opened"},
                        Case{"wayland", std::nullopt, "wayland-gone", "WAYLAND_DISPLAY=wayland-gone"},
                        Case{"wayland;xcb:nograb", std::nullopt, std::nullopt, "DISPLAY is not set"}}) {
    const ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
    const ScopedEnv display("DISPLAY", c.display);
    const ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
    std::string output;
    EXPECT_EQ(testing::runProgram({GESTLY_PROGRAM}, &output), 1) << c.platform << ": " << output;
    EXPECT_EQ(output.rfind("gestly: no display: ", 0), 0U) << c.platform << ": " << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << c.platform << ": " << output;
  }
}

// Stands in for a compositor: something answers on the socket, which is all the display check asks.
class ListeningSocket {
 public:
  explicit ListeningSocket(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    ok_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
          ::listen(fd_, 4) == 0;
  }
  ~ListeningSocket() { ::close(fd_); }
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

// Qt without its platform plugins: a copy of the program beside a qt.conf whose plugin folder is empty, as
// an installation that moved Qt's plugins elsewhere. Every way in ends in a sentence and status 1, never
// in Qt's abort.
TEST(Program, WithoutQtsPlatformPluginsSaysSoAndExitsOneEveryWay) {
  const testing::TempDir home;
  const std::filesystem::path bin = home / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(home / "no-plugins");
  std::filesystem::copy_file(GESTLY_PROGRAM, bin / "gestly");
  std::ofstream(bin / "qt.conf") << "[Paths]\nPlugins=" << (home / "no-plugins").string() << "\n";
  const ScopedEnv config("XDG_CONFIG_HOME", (home / "config").string());
  const ScopedEnv state("XDG_STATE_HOME", (home / "state").string());
  const ScopedEnv runtime("XDG_RUNTIME_DIR", home.path().string());
  const ListeningSocket compositor(home / "wayland-test");
  ASSERT_TRUE(compositor.ok());
  const ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-test");
  const ScopedEnv display("DISPLAY", std::nullopt);
  const ScopedEnv pluginPath("QT_PLUGIN_PATH", std::nullopt);
  struct Case {
    const char* name;
    std::optional<std::string> platform;
    const char* says;
  };
  const Case cases[] = {
      {"left to Qt", std::nullopt, "Qt's Wayland platform plugin is missing (not in "},
      {"chosen by hand", "wayland",
       "QT_QPA_PLATFORM=wayland cannot be used: Qt's Wayland platform plugin is missing"},
      {"one the check leaves to Qt", "offscreen", "Qt could not start a platform plugin"},
  };
  for (const Case& c : cases) {
    const ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
    std::string output;
    EXPECT_EQ(testing::runProgram({(bin / "gestly").string()}, &output), 1) << c.name << ": " << output;
    EXPECT_NE(output.find("gestly: no display: "), std::string::npos) << c.name << ": " << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << c.name << ": " << output;
  }
}

std::string activeWindowName() {
  std::string name = testing::programOutput({"xdotool", "getactivewindow", "getwindowname"});
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// On X11 with a window manager that guards the focus (openbox), a second launch with the launcher's startup
// id brings the settings window from behind another window to the front; its busy feedback ends.
TEST(Program, OnX11ASecondLaunchBringsTheSettingsWindowForwardWithItsStartupId) {
  const testing::XServer x;
  ASSERT_TRUE(x.ok());
  const testing::PrivateHome home;
  const testing::SessionBus bus;
  ASSERT_TRUE(bus.ok());
  const ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  const ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
  const ScopedEnv startup("DESKTOP_STARTUP_ID", std::nullopt);
  const testing::Child openbox({"openbox", "--sm-disable"}, home / "openbox.log");
  ASSERT_TRUE(testing::waitUntil(testing::windowManagerRunning)) << testing::readFile(home / "openbox.log");
  // No tray: the first start opens the settings window.
  testing::Child gestly({GESTLY_DEMO, "--seconds", "60"}, home / "gestly.log");
  ASSERT_TRUE(testing::waitUntil(testing::settingsWindowShown, std::chrono::seconds(30)))
      << testing::readFile(home / "gestly.log");
  const testing::Child cover({"xmessage", "-name", "cover", "-geometry", "1280x800+0+0", "cover"},
                             home / "xmessage.log");
  ASSERT_TRUE(testing::waitUntil([] { return activeWindowName() == "cover"; })) << activeWindowName();

  // The X server's time is the monotonic clock's milliseconds: the launch happens now.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count() &
                   0xffffffff;
  const ScopedEnv launch("DESKTOP_STARTUP_ID", "gestly-test-launch_TIME" + std::to_string(now));
  std::string output;
  EXPECT_EQ(testing::runProgram({GESTLY_DEMO}, &output), 0) << output;
  EXPECT_TRUE(testing::waitUntil([] { return activeWindowName() == "Gestly Settings"; }))
      << activeWindowName();
}

TEST(Program, DesktopLauncherIsValid) {
  std::string output;
  EXPECT_EQ(testing::runProgram({"desktop-file-validate", GESTLY_DESKTOP_FILE}, &output), 0) << output;
  EXPECT_EQ(output, "");
}

}  // namespace
}  // namespace gestly
