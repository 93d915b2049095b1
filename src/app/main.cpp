/*
 * Starts the program with the settings view as its window's content.
 */
#include "app/gestly_main.h"
#include "ui/settings_view.h"

int main(int argc, char** argv) {
  gestly::app::RunHooks hooks;
  hooks.settingsContent = gestly::ui::makeSettingsContent({});
  return gestly::app::runGestly(argc, argv, hooks);
}
