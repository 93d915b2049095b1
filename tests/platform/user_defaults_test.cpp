/*
 * Checks how the verbose flag is parsed from INI text, then that it is read from a file under
 * XDG_CONFIG_HOME, which points at a temporary directory for the test.
 */
#include "platform/desktop/user_defaults.h"

#include <gtest/gtest.h>

#include "support.h"

namespace gestly::platform {
namespace {

TEST(VerboseDefault, ReadsTheGeneralGroupAsQtReadsABoolean) {
  // A key before any section header counts as General, and the key must match whole, so verbosely
  // leaves the flag false.
  const struct {
    const char* ini;
    bool verbose;
  } cases[] = {
      {"", false},
      {"[General]\nverbose=true\n", true},
      {"[General]\nverbose=false\n", false},
      {"[General]\nverbose=1\n", true},
      {"[General]\nverbose=0\n", false},
      {"verbose=true\n", true},
      {"[General]\r\nverbose = \"true\"\r\n", true},
      {"[Other]\nverbose=true\n", false},
      {"[General]\nverbosely=true\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parseVerbose(c.ini), c.verbose) << c.ini;
}

TEST(VerboseDefault, ComesFromGestlyConfUnderTheConfigHome) {
  gestly::testing::TempDir dir;
  gestly::testing::ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
  EXPECT_EQ(defaultsFile(), dir.path() / "Gestly" / "Gestly.conf");
  // No file exists yet, which reads as false; the later true shows this first answer is not
  // cached.
  EXPECT_FALSE(readVerboseDefault());
  std::filesystem::create_directories(dir.path() / "Gestly");
  gestly::testing::writeFile(dir.path() / "Gestly" / "Gestly.conf", "[General]\nverbose=true\n");
  EXPECT_TRUE(readVerboseDefault());
}

}  // namespace
}  // namespace gestly::platform
