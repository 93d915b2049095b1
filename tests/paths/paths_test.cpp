#include "paths/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "support.h"

namespace gestly::paths {
namespace {

using testing::ScopedEnv;

TEST(Paths, AbsoluteXdgFoldersWin) {
  const ScopedEnv home("HOME", "/home/someone");
  const ScopedEnv config("XDG_CONFIG_HOME", "/elsewhere/config");
  const ScopedEnv state("XDG_STATE_HOME", "/elsewhere/state");
  EXPECT_EQ(configHome(), std::filesystem::path("/elsewhere/config"));
  EXPECT_EQ(stateHome(), std::filesystem::path("/elsewhere/state"));
}

TEST(Paths, RelativeOrEmptyXdgFoldersAreIgnoredForTheHomeFolders) {
  const ScopedEnv home("HOME", "/home/someone");
  for (const char* value : {"relative/config", ""}) {
    const ScopedEnv config("XDG_CONFIG_HOME", value);
    const ScopedEnv state("XDG_STATE_HOME", value);
    EXPECT_EQ(configHome(), std::filesystem::path("/home/someone/.config")) << value;
    EXPECT_EQ(stateHome(), std::filesystem::path("/home/someone/.local/state")) << value;
  }
}

TEST(Paths, WithoutAUsableHomeVariableThePasswordDatabaseAnswers) {
  const ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  passwd* entry = getpwuid(getuid());  // NOLINT(concurrency-mt-unsafe): single-threaded test
  ASSERT_NE(entry, nullptr);
  const std::filesystem::path expected = std::filesystem::path(entry->pw_dir) / ".config";
  for (std::optional<std::string> value :
       {std::optional<std::string>{}, std::optional<std::string>{"relative"}}) {
    const ScopedEnv home("HOME", value);
    EXPECT_EQ(homeDirectory(), std::filesystem::path(entry->pw_dir));
    EXPECT_EQ(configHome(), expected);
  }
}

}  // namespace
}  // namespace gestly::paths
