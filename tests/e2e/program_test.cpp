// The installed program's front door: with no display it says so and fails instead of aborting in Qt, and
// its desktop launcher is one a desktop accepts.
#include <gtest/gtest.h>

#include <optional>
#include <string>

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

TEST(Program, DesktopLauncherIsValid) {
  std::string output;
  EXPECT_EQ(testing::runProgram({"desktop-file-validate", GESTLY_DESKTOP_FILE}, &output), 0) << output;
  EXPECT_EQ(output, "");
}

}  // namespace
}  // namespace gestly
