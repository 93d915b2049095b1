// The menu's commands for the tests of the tray and the settings window: each call is recorded by name
// ("watching", "practice", "settings", "quit", "pause 900", "until restart", "resume").
#pragma once

#include <string>
#include <vector>

#include "ui/settings_window.h"

namespace gestly::ui {

struct RecordedCommands final : MenuCommands {
  void toggleWatching() override { calls.emplace_back("watching"); }
  void togglePractice() override { calls.emplace_back("practice"); }
  void openSettings() override { calls.emplace_back("settings"); }
  void quit() override { calls.emplace_back("quit"); }
  void pauseFor(double seconds) override { calls.push_back("pause " + std::to_string(int(seconds))); }
  void pauseUntilRestart() override { calls.emplace_back("until restart"); }
  void resume() override { calls.emplace_back("resume"); }
  std::vector<std::string> calls;
};

}  // namespace gestly::ui
