// The installed program's front door: with no display it says so and fails instead of aborting in Qt, and
// its desktop launcher is one a desktop accepts.
#include <gtest/gtest.h>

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

TEST(Program, DesktopLauncherIsValid) {
  std::string output;
  EXPECT_EQ(testing::runProgram({"desktop-file-validate", GESTLY_DESKTOP_FILE}, &output), 0) << output;
  EXPECT_EQ(output, "");
}

}  // namespace
}  // namespace gestly
