/*
 * Sets environment variables through scoped guards and checks which folders and files the lookup
 * functions then answer with. The functions have to read the environment on each call, because
 * several tests change a variable and ask again within one process. Absolute values are used as
 * given, while relative, empty or unset ones lead to a default.
 */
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

// Both variables get the same unusable value on each pass, first relative, then empty, and each
// falls back to its own default below HOME.
TEST(Paths, RelativeOrEmptyXdgFoldersAreIgnoredForTheHomeFolders) {
  const ScopedEnv home("HOME", "/home/someone");
  for (const char* value : {"relative/config", ""}) {
    const ScopedEnv config("XDG_CONFIG_HOME", value);
    const ScopedEnv state("XDG_STATE_HOME", value);
    EXPECT_EQ(configHome(), std::filesystem::path("/home/someone/.config")) << value;
    EXPECT_EQ(stateHome(), std::filesystem::path("/home/someone/.local/state")) << value;
  }
}

// HOME is tried unset and then relative. In both cases the folder comes from the account entry of
// the user id running the test.
TEST(Paths, WithoutAUsableHomeVariableThePasswordDatabaseAnswers) {
  const ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  passwd* entry = getpwuid(getuid());  // NOLINT(concurrency-mt-unsafe): single-threaded test
  // An account without an entry, as some containers have, stops the test here, before the pointer
  // is used.
  ASSERT_NE(entry, nullptr);
  const std::filesystem::path expected = std::filesystem::path(entry->pw_dir) / ".config";
  for (std::optional<std::string> value :
       {std::optional<std::string>{}, std::optional<std::string>{"relative"}}) {
    const ScopedEnv home("HOME", value);
    EXPECT_EQ(homeDirectory(), std::filesystem::path(entry->pw_dir));
    EXPECT_EQ(configHome(), expected);
  }
}

TEST(Paths, RuntimeFolderIsPerUserAndFallsBackToTmpWithTheUid) {
  {
    const ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1234");
    EXPECT_EQ(runtimeFolder(), std::filesystem::path("/run/user/1234/gestly"));
  }
  // The uid keeps users apart in the shared /tmp: uid 1000 gets /tmp/gestly-1000.
  const std::filesystem::path fallback = "/tmp/gestly-" + std::to_string(getuid());
  for (std::optional<std::string> value :
       {std::optional<std::string>{}, std::optional<std::string>{"run"}, std::optional<std::string>{""}}) {
    const ScopedEnv runtime("XDG_RUNTIME_DIR", value);
    EXPECT_EQ(runtimeFolder(), fallback) << value.value_or("unset");
  }
}

TEST(Paths, DataFoldersPutTheUsersFirstAndSkipRelativeEntries) {
  const ScopedEnv home("HOME", "/home/someone");
  {
    const ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    const ScopedEnv dirs("XDG_DATA_DIRS", std::nullopt);
    EXPECT_EQ(dataFolders(), (std::vector<std::filesystem::path>{"/home/someone/.local/share",
                                                                 "/usr/local/share", "/usr/share"}));
  }
  const ScopedEnv data("XDG_DATA_HOME", "/data");
  // Splitting at the colons gives /a, an empty entry, relative and /b. The middle two are dropped
  // and the others keep their order behind /data.
  const ScopedEnv dirs("XDG_DATA_DIRS", "/a::relative:/b");
  EXPECT_EQ(dataFolders(), (std::vector<std::filesystem::path>{"/data", "/a", "/b"}));
}

TEST(Paths, ModelsFolderFollowsTheVariableElseHoldsTheModels) {
  {
    const ScopedEnv models("GESTLY_MODELS_DIR", "/somewhere/models");
    EXPECT_EQ(modelsFolder(), std::filesystem::path("/somewhere/models"));
  }
  const ScopedEnv models("GESTLY_MODELS_DIR", std::nullopt);
  // With the variable unset, the default folder has to hold the real model, so this check depends
  // on the model files being in place.
  EXPECT_TRUE(std::filesystem::exists(modelsFolder() / "hand_landmark_full.tflite")) << modelsFolder();
}

TEST(Paths, HelpPageIsFoundInTheDataFoldersBeforeTheSourceTree) {
  testing::TempDir dir;
  const ScopedEnv home("HOME", dir.path().string());
  // The system folders point into the temporary folder too, so a copy installed on the machine
  // cannot answer instead.
  const ScopedEnv dirs("XDG_DATA_DIRS", (dir / "system").string());
  {
    // From the build tree, with no copy installed anywhere, the source tree's page.
    const ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    const auto page = helpPage();
    EXPECT_TRUE(std::filesystem::is_regular_file(page)) << page;
    EXPECT_EQ(page.filename(), "index.html");
  }
  for (const char* copy : {"system", "data"}) {
    std::filesystem::create_directories(dir / copy / "gestly/help");
    testing::writeFile(dir / copy / "gestly/help/index.html", copy);
  }
  {
    const ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    EXPECT_EQ(helpPage(), dir / "data/gestly/help/index.html");
  }
  // This data folder holds no page, so the search moves on to the system copy, still ahead of the
  // source tree.
  const ScopedEnv data("XDG_DATA_HOME", (dir / "elsewhere").string());
  EXPECT_EQ(helpPage(), dir / "system/gestly/help/index.html");
}

}  // namespace
}  // namespace gestly::paths
