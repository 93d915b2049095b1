// A stand-in for the program behind the control interface: it keeps a state and writes down each call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/control/dbus_control.h"

namespace gestly::platform::testing {

// Each command appends one short text to a call log and changes the state it implies, so a test
// can compare the log exactly and read the outcome through state(). Nothing here announces a
// change; that is left to the caller, and tests may also edit the state directly.
class FakeTarget final : public ControlTarget {
 public:
  void pause(std::uint32_t seconds) override {
    calls.push_back("pause " + std::to_string(seconds));
    current.paused = true;
    // Counted from a fixed base instead of the clock, so pause(900) gives 1'800'000'900 on each
    // run; 0 means no end time.
    current.pausedUntil = seconds == 0 ? 0 : 1'800'000'000 + seconds;
    current.status = seconds == 0 ? "Paused until Gestly restarts" : "Paused until 14:30";
  }
  void resume() override {
    calls.emplace_back("resume");
    current.paused = false;
    current.pausedUntil = 0;
    current.status = "No gesture yet";
  }
  void setWatching(bool on) override {
    calls.push_back(on ? "watching on" : "watching off");
    current.watching = on;
  }
  void setPractice(bool on) override {
    calls.push_back(on ? "practice on" : "practice off");
    current.practice = on;
  }
  void openSettings() override { calls.emplace_back("settings"); }
  void quit() override {
    calls.emplace_back("quit");
    if (onQuit) onQuit();
  }
  [[nodiscard]] ControlState state() const override { return current; }

  ControlState current{true, false, false, 0, "No gesture yet", {}};
  std::vector<std::string> calls;
  std::function<void()> onQuit;
};

}  // namespace gestly::platform::testing
