// The program: builds the Qt application and every long-lived piece, makes sure only one Gestly runs per
// user, hands everything to one AppDelegate and runs the event loop until the user quits.
//
// main() of the gestly executable calls runGestly with no hooks. Test hosts built from the same code pass
// hooks to put fake devices in place before start-up and to look at the running program.
#pragma once

#include <functional>

#include "app/settings_window.h"

namespace gestly::app {

class AppDelegate;
class QtTray;

struct RunHooks {
  std::function<void()> beforeStart;                      // after QApplication, before any piece
  std::function<void(AppDelegate&, QtTray&)> afterStart;  // once the start-up sequence has run
  SettingsContentFactory settingsContent;                 // the settings window's content
};

// Never returns while the program runs; the process ends with the returned exit status.
int runGestly(int argc, char** argv, const RunHooks& hooks = {});

}  // namespace gestly::app
