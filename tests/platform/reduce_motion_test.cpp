/*
 * Checks that turning animations off in the desktop's interface settings is reported as a wish for
 * reduced motion, using a settings file in a temporary folder.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/desktop/desktop_preferences.h"
#include "support.h"

namespace gestly::platform {
namespace {

// GLib picks its settings backend once per process, so this binary holds a single case.
TEST(ReduceMotion, FollowsTheDesktopsEnableAnimationsSetting) {
  gestly::testing::TempDir home;
  // Both variables must be set before the first use of GSettings in the process.
  gestly::testing::ScopedEnv config{"XDG_CONFIG_HOME", home.path().string()};
  gestly::testing::ScopedEnv backend{"GSETTINGS_BACKEND", "keyfile"};
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
  // The schema belongs to the desktop's own packages, so a machine without it skips the test.
  if (!schema) GTEST_SKIP() << "the desktop interface schema is not installed";
  g_settings_schema_unref(schema);

  std::filesystem::create_directories(home / "glib-2.0/settings");
  // The keyfile backend writes the schema's path as the group name, without the outer slashes.
  gestly::testing::writeFile(home / "glib-2.0/settings/keyfile",
                             "[org/gnome/desktop/interface]\nenable-animations=false\n");
  EXPECT_TRUE(reduceMotion());
}

}  // namespace
}  // namespace gestly::platform
