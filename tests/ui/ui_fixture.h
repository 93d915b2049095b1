// Shared set-up of the settings window tests: a private Xvfb with one QApplication on it (xcb), a real
// settings store in a temporary config folder, the live status, and services that record what the view
// asks of them. Saves are counted through the store's onChange, which runs once per changed record.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/manual_queue.h"
#include "dispatch/observers.h"
#include "fixed_url_handler_query.h"
#include "qt_wait.h"
#include "settings/settings_store.h"
#include "support.h"
#include "ui/live_status.h"
#include "ui/login_item.h"
#include "ui/own_gesture_recording.h"
#include "ui/settings_model.h"

namespace gestly::ui::testing {

struct FakeLoginItem final : ui::LoginItem {
  [[nodiscard]] bool isEnabled() const override { return enabled; }
  bool setEnabled(bool on) override {
    ++calls;
    if (fails) return false;
    enabled = on;
    return true;
  }
  bool enabled = false;
  bool fails = false;
  int calls = 0;
};

// What one window is built from, recording every request it makes of the rest of the program.
struct Rig {
  gestly::testing::TempDir dir;
  gestly::testing::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
  gestly::testing::ScopedEnv state{"XDG_STATE_HOME", (dir / "state").string()};
  gestly::testing::ScopedEnv home{"HOME", dir.path().string()};
  settings::FixedUrlHandlerQuery query{true};
  std::unique_ptr<settings::SettingsStore> store;
  LiveStatus live{true, false};
  FakeLoginItem loginItem;
  bool accessibility = true;
  std::vector<camera::CameraInfo> cameras;
  int saves = 0;
  std::vector<std::string> logLines;
  std::vector<std::string> opened;
  int openFailures = 0;  // the first this many openings fail, as when nothing handles the address
  std::vector<std::string> copied;
  std::vector<Pose> tested;
  std::vector<TestDone> pendingTests;  // the tests under way, to be finished by the test
  std::vector<std::string> testedOwn;  // the own gestures' ids, as Test was pressed
  // The recorder's steps, and the camera watcher's side of its feed.
  dispatch::ManualClock clock{50};
  dispatch::ManualQueue queue{clock};
  dispatch::ObserverList<const HandFrame&> frames;

  explicit Rig(const std::function<void(settings::Settings&)>& start = {}) {
    store = std::make_unique<settings::SettingsStore>(query, dir / "config" / "Gestly" / "settings.json");
    if (start) {
      settings::Settings first = store->settings();
      start(first);
      store->setSettings(first);
    }
    subscriptions.push_back(store->onChange.connect([this] { ++saves; }));
  }

  SettingsServices services() {
    SettingsServices s;
    s.accessibility = [this] { return accessibility; };
    s.cameras = [this] { return cameras; };
    s.loginItem = &loginItem;
    s.log = [this](std::string line) { logLines.push_back(std::move(line)); };
    s.openUrl = [this](const std::string& url) {
      opened.push_back(url);
      if (openFailures == 0) return true;
      --openFailures;
      return false;
    };
    s.copyText = [this](const std::string& text) { copied.push_back(text); };
    s.helpPage = dir / "help" / "index.html";
    s.logFile = dir / "state" / "Gestly" / "gestly.log";
    s.version = "0.1.0";
    s.handFeed = [this](std::function<void(const HandFrame&)> frame) {
      return frames.subscribe(std::move(frame));
    };
    s.recorderQueue = &queue;
    s.recorderClock = &clock;
    s.testOwn = [this](const std::string& id, TestDone done) {
      testedOwn.push_back(id);
      pendingTests.push_back(std::move(done));
    };
    return s;
  }
  std::function<void(Pose, TestDone)> test() {
    return [this](Pose pose, TestDone done) {
      tested.push_back(pose);
      pendingTests.push_back(std::move(done));
    };
  }
  std::vector<dispatch::Subscription> subscriptions;  // last: goes first
};

// One X server and one QApplication for the whole binary.
class QtEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    server_ = std::make_unique<gestly::testing::XServer>();
    ASSERT_TRUE(server_->ok());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override {
    app_.reset();
    server_.reset();
  }

 private:
  std::unique_ptr<gestly::testing::XServer> server_;
  std::unique_ptr<QApplication> app_;
};

using gestly::testing::spinUntil;

}  // namespace gestly::ui::testing
