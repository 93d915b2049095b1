// GStreamer reads its plugin set once per process, so this case has a binary of its own.
#include <gtest/gtest.h>

#include <filesystem>

#include "feedback/chime.h"
#include "feedback/sound.h"
#include "support.h"

namespace gestly::feedback {
namespace {

// With no audio sink plugin at all, the automatic sink still reaches READY, holding a fake sink that
// swallows every sound. That is no output, and must read as absent rather than as a working sound.
TEST(Sound, AutomaticSinkFallingBackToAFakeSinkCountsAsNoOutput) {
  gestly::testing::TempDir dir;
  const std::filesystem::path plugins = dir / "plugins";
  std::filesystem::create_directories(plugins);
  for (const char* name :
       {"coreelements", "app", "wavparse", "audioconvert", "audioresample", "volume", "autodetect"}) {
    const std::string file = std::string("libgst") + name + ".so";
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(GESTLY_GST_PLUGINS_DIR) / file)) << file;
    std::filesystem::create_symlink(std::filesystem::path(GESTLY_GST_PLUGINS_DIR) / file, plugins / file);
  }
  gestly::testing::ScopedEnv systemPath{"GST_PLUGIN_SYSTEM_PATH_1_0", plugins.string()};
  gestly::testing::ScopedEnv extraPath{"GST_PLUGIN_PATH_1_0", std::nullopt};
  gestly::testing::ScopedEnv registry{"GST_REGISTRY_1_0", (dir / "registry.bin").string()};

  Sound sound(chime::wav(chime::firedNotes), chime::volume);
  sound.play();
  ASSERT_TRUE(gestly::testing::waitUntil([&] { return sound.output() != Sound::Output::opening; }));
  EXPECT_EQ(sound.output(), Sound::Output::absent) << "chose " << sound.sinkName();
  EXPECT_EQ(sound.starts(), 0);
}

}  // namespace
}  // namespace gestly::feedback
