// Fakes of the pieces AppDelegate talks to: each records what it was told.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "actions/gesture_action.h"
#include "app/camera_permission.h"
#include "app/device_users.h"
#include "app/notifier.h"
#include "app/ports.h"
#include "app/session_monitor.h"
#include "camera/camera_types.h"
#include "ui/login_item.h"

namespace gestly::app::fakes {

// Keeps each request in the order it came, so a test can count the updates as well as read the
// newest. The camera list is whatever the test puts in it.
struct FakeWatcher final : camera::Watcher {
  void update(const camera::WatchRequest& config) override { configs.push_back(config); }
  std::vector<camera::CameraInfo> cameras() override { return list; }
  [[nodiscard]] const camera::WatchRequest& last() const {
    // ADD_FAILURE marks the test failed but lets it run on, so a reference must still be returned.
    // The static request outlives the call, where back() on an empty vector would be undefined.
    static const camera::WatchRequest none;
    if (configs.empty()) {
      ADD_FAILURE() << "the watcher was never updated";
      return none;
    }
    return configs.back();
  }
  std::vector<camera::WatchRequest> configs;
  std::vector<camera::CameraInfo> list;
};

struct FakeTray final : TrayView {
  void buildMenu() override { ++builds; }
  [[nodiscard]] bool available() const override { return hasTray; }
  void setSymbol(Symbol s) override { symbol = s; }
  void setStatusLine(const std::string& text) override { line = text; }
  void setWatchingChecked(bool checked) override { watchingChecked = checked; }
  void setPracticeChecked(bool checked) override { practiceChecked = checked; }
  void setPaused(bool p, const std::string& text) override {
    paused = p;
    pausedText = text;
  }
  void setRecentFires(const std::vector<std::string>& lines) override { fires = lines; }
  // The menu's items, as the user picks them: they reach whoever is connected to the tray's commands.
  struct Items final : Commands {
    explicit Items(dispatch::Listeners<Commands>& listeners) : to(listeners) {}
    void toggleWatching() override { to.notify(&Commands::toggleWatching); }
    void togglePractice() override { to.notify(&Commands::togglePractice); }
    void openSettings() override { to.notify(&Commands::openSettings); }
    void quit() override { to.notify(&Commands::quit); }
    void pauseFor(double seconds) override { to.notify(&Commands::pauseFor, seconds); }
    void pauseUntilRestart() override { to.notify(&Commands::pauseUntilRestart); }
    void resume() override { to.notify(&Commands::resume); }
    dispatch::Listeners<Commands>& to;
  };
  // Bound to the listeners inherited from TrayView, which are built before this member. A test
  // picks an item by calling it here, for example actions.pauseFor(900).
  Items actions{commands};
  bool paused = false;
  std::string pausedText;
  std::vector<std::string> fires;
  int builds = 0;
  bool hasTray = true;
  // Empty until the first setSymbol, so a test can tell a symbol never set from one that was.
  std::optional<Symbol> symbol;
  std::string line;
  bool watchingChecked = false;
  bool practiceChecked = false;
};

struct FakeFeedback final : Feedback {
  void playFired() override { sounds.emplace_back("fired"); }
  void playFailed() override { sounds.emplace_back("failed"); }
  void showHUD(std::string text) override { huds.push_back(std::move(text)); }
  std::vector<std::string> sounds;
  std::vector<std::string> huds;
};

// Nothing completes by itself: run() parks the completion and the test chooses when finish() calls
// it. After two runs and one finish, ran holds two actions and pending one.
struct FakeActions final : actions::Runner {
  using Completion = actions::Completion;
  void run(const settings::GestureAction& action, Completion completion) override {
    ran.push_back(action);
    pending.push_back(std::move(completion));
  }
  // Finishes the oldest running action.
  void finish(std::optional<std::string> failure = std::nullopt, std::string details = {}) {
    // Needs a pending action, since front() of an empty vector is undefined. The completion is
    // moved out and erased before it is called, because it may start another action and so push to
    // pending while it runs.
    auto completion = std::move(pending.front());
    pending.erase(pending.begin());
    completion(std::move(failure), std::move(details));
  }
  std::vector<settings::GestureAction> ran;
  std::vector<Completion> pending;
};

struct FakePermission final : app::CameraPermission {
  // Only the latest request is kept. The test plays the reply by calling answer with true or
  // false, which it can do only after a request: an empty std::function throws when called.
  void request(std::function<void(bool)> a) override { answer = std::move(a); }
  std::function<void(bool)> answer;
};

struct FakeSession final : app::SessionMonitor {
  void start() override { started = true; }
  bool started = false;
};

struct FakeLoginItem final : ui::LoginItem {
  [[nodiscard]] bool isEnabled() const override { return enabled; }
  bool setEnabled(bool value) override {
    enabled = value;
    return true;
  }
  bool enabled = false;
};

struct FakeWindow final : ui::SettingsWindow {
  explicit FakeWindow(ui::SettingsWindowParts p) : parts(std::move(p)) {}
  [[nodiscard]] bool isVisible() const override { return visible; }
  void present() override {
    visible = true;
    ++presented;
  }
  // What the window system does when the user closes it.
  void close() {
    // The callback runs while visible is still true, so isVisible() asked from inside it says
    // true. The flag is written afterwards, so the callback must not destroy this window.
    parts.onClose();
    visible = false;
  }
  ui::SettingsWindowParts parts;
  bool visible = false;
  // Counts every present(), also on a window already visible, so a repeated request shows up here.
  int presented = 0;
};

struct FakeNotifier final : app::Notifier {
  void notify(const std::string& summary, const std::string& body) override {
    notices.push_back({summary, body});
  }
  std::vector<std::pair<std::string, std::string>> notices;
};

// A device node's other users, played by the test through onWanted and onFree.
struct FakeDeviceUsers final : app::DeviceUsers {
  bool watch(const std::string& devicePath) override {
    // The path is recorded even when watchable is false, so a test can see which node was asked
    // for in a watch that fails.
    watched = devicePath;
    return watchable;
  }
  void stop() override { watched.clear(); }
  std::string watched;  // empty when not watching
  bool watchable = true;
};

}  // namespace gestly::app::fakes
