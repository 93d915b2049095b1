// The real program on a private X server with trayer as the tray, a private session bus and a fake
// camera showing an open palm: start-up, tray icon, menu, settings file, practice naming, re-opening
// by a second launch, and a command action run by a held gesture.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_session.h"
#include "settings/settings_json.h"
#include "support.h"

namespace gestly {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::programOutput;
using testing::readFile;
using testing::runProgram;
using testing::settingsWindowShown;
using testing::waitUntil;
using namespace std::chrono_literals;

const char* const kOpenPalmPhoto = "/usr/share/doc/opencv-doc/opencv4/html/Back_Projection_Theory0.jpg";

// The strings of a dbus-send reply, in order.
std::vector<std::string> replyStrings(const std::string& reply) {
  std::vector<std::string> strings;
  std::istringstream lines(reply);
  std::string line;
  const std::string marker = "string \"";
  while (std::getline(lines, line)) {
    const auto at = line.find(marker);
    if (at == std::string::npos || line.empty() || line.back() != '"') continue;
    strings.push_back(line.substr(at + marker.size(), line.size() - at - marker.size() - 1));
  }
  return strings;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok());
    ASSERT_TRUE(bus_.ok());
    env_.push_back(std::make_unique<testing::ScopedEnv>("QT_QPA_PLATFORM", "xcb"));
  }

  void startTray() {
    trayer_ = testing::startTrayer(home_ / "trayer.log");
    ASSERT_TRUE(waitUntil(testing::trayerPanelShown));
  }

  void TearDown() override {
    host_.reset();
    trayer_.reset();
  }

  void startHost(bool withCamera = true) {
    std::string image;
    if (withCamera) {
      // The photo, framed the way a webcam would see it.
      image = (home_ / "palm.jpg").string();
      ASSERT_EQ(runProgram({"convert", kOpenPalmPhoto, "-resize", "480x480", "-gravity", "center",
                            "-background", "white", "-extent", "640x480", image}),
                0);
    }
    testing::ScopedEnv camera("GESTLY_E2E_CAMERA_IMAGE", image);
    host_ = std::make_unique<Child>(std::vector<std::string>{GESTLY_E2E_HOST}, hostLog());
  }

  [[nodiscard]] fs::path hostLog() const { return home_ / "host.log"; }
  [[nodiscard]] fs::path settingsFile() const { return home_.settingsFile(); }
  [[nodiscard]] std::string gestlyLog() const { return readFile(home_.logFile()); }

  // Is a window of class "gestly" embedded in trayer's panel?
  static bool trayShowsIcon() {
    std::istringstream lines(programOutput({"xwininfo", "-root", "-tree"}));
    std::string line;
    bool inPanel = false;
    std::size_t panelDepth = 0;
    while (std::getline(lines, line)) {
      const std::size_t depth = line.find_first_not_of(' ');
      if (line.find("(\"panel\" \"trayer\")") != std::string::npos) {
        inPanel = true;
        panelDepth = depth;
      } else if (inPanel && depth != std::string::npos && depth <= panelDepth) {
        inPanel = false;
      } else if (inPanel && line.find(" \"Gestly\")") != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  static std::vector<std::string> call(const std::string& method, std::optional<std::string> argument = {}) {
    return replyStrings(testing::callProbe("org.gestly.E2E", "/e2e", method, argument));
  }

  static std::vector<std::string> menu() { return call("Menu"); }

  // Clicks a button of the shown settings window; false when there is none of that name.
  static bool click(const std::string& name) {
    return testing::callProbe("org.gestly.E2E", "/e2e", "Click", name).find("boolean true") !=
           std::string::npos;
  }

  void saveSettings(const settings::Settings& s) const {
    fs::create_directories(settingsFile().parent_path());
    testing::writeFile(settingsFile(), settings::writeSettings(s));
  }

  std::optional<settings::Settings> savedSettings() const {
    if (!fs::exists(settingsFile())) return std::nullopt;
    return settings::readSettings(readFile(settingsFile()));
  }

  testing::XServer x_;
  testing::SessionBus bus_;
  testing::PrivateHome home_;
  std::vector<std::unique_ptr<testing::ScopedEnv>> env_;
  std::unique_ptr<Child> trayer_;
  std::unique_ptr<Child> host_;
};

TEST_F(EndToEnd, FirstRunShowsTheTrayNamesThePalmInPracticeAndReopensOnSecondLaunch) {
  startTray();
  startHost();
  ASSERT_TRUE(waitUntil(trayShowsIcon)) << readFile(hostLog());
  ASSERT_TRUE(waitUntil(settingsWindowShown)) << "the first run opens the settings window";
  const auto saved = savedSettings();
  ASSERT_TRUE(saved) << "the first run writes the settings file";
  EXPECT_TRUE(saved->watching);

  ASSERT_TRUE(waitUntil([] { return menu().size() == 9; }));
  std::vector<std::string> items = menu();
  EXPECT_EQ(items[0], "Watch for Gestures\t1\t1\t1");
  EXPECT_EQ(items[1], "Practice Mode\t1\t1\t1");                 // the first run starts in practice mode
  EXPECT_EQ(items[2].substr(items[2].size() - 6), "\t0\t0\t0");  // the status line: never enabled
  EXPECT_EQ(items[3], "---");
  EXPECT_EQ(items[4], "Settings\u2026\t0\t0\t1");
  EXPECT_EQ(items[5], "Help\t0\t0\t1");
  EXPECT_EQ(items[6], "About Gestly\t0\t0\t1");
  EXPECT_EQ(items[7], "---");
  EXPECT_EQ(items[8], "Quit Gestly\t0\t0\t1");

  // The camera shows an open palm: practice mode names it in the log and the status line.
  const std::regex named("practice: openPalm (left|right|unknown) hand");
  EXPECT_TRUE(waitUntil([&] { return std::regex_search(gestlyLog(), named); }, 60s)) << gestlyLog();
  EXPECT_TRUE(waitUntil([] { return menu().at(2).rfind("Practice: \u270B  Open Palm", 0) == 0; }))
      << menu().at(2);

  // Watching off from the menu is saved at once, and back on again.
  call("Trigger", "Watch for Gestures");
  EXPECT_TRUE(waitUntil([&] { return savedSettings() && !savedSettings()->watching; }));
  EXPECT_EQ(menu().at(0), "Watch for Gestures\t1\t0\t1");
  call("Trigger", "Watch for Gestures");
  EXPECT_TRUE(waitUntil([&] { return savedSettings() && savedSettings()->watching; }));

  // A second launch asks this one to open its settings window, and exits 0.
  call("CloseSettings");
  ASSERT_TRUE(waitUntil([] { return !settingsWindowShown(); }));
  EXPECT_EQ(runProgram({GESTLY_E2E_HOST}), 0);
  EXPECT_TRUE(waitUntil(settingsWindowShown));
  EXPECT_TRUE(trayShowsIcon());

  call("Trigger", "Quit Gestly");
  EXPECT_TRUE(waitUntil([&] { return host_->exited(); }));
  EXPECT_EQ(host_->status(), 0);
}

TEST_F(EndToEnd, TheSettingsWindowListsTheCamerasAndSwitchesOpeningAtLogin) {
  startTray();
  startHost();
  ASSERT_TRUE(waitUntil(settingsWindowShown)) << readFile(hostLog());  // a first run opens it

  EXPECT_EQ(call("Choices", "cameraMenu"), (std::vector<std::string>{"Automatic", "E2E Camera"}));

  const fs::path entry = home_ / "XDG_CONFIG_HOME/autostart/gestly.desktop";
  ASSERT_FALSE(fs::exists(entry));
  ASSERT_TRUE(click("openAtLoginToggle"));
  ASSERT_TRUE(waitUntil([&] { return fs::exists(entry); })) << gestlyLog();
  EXPECT_NE(readFile(entry).find("Exec=" GESTLY_E2E_HOST), std::string::npos) << readFile(entry);
  EXPECT_NE(readFile(entry).find("Hidden=false"), std::string::npos) << readFile(entry);
  // Switched off again, the entry stays and says so, as desktops expect of a user's own entry.
  ASSERT_TRUE(click("openAtLoginToggle"));
  EXPECT_TRUE(waitUntil([&] { return readFile(entry).find("Hidden=true") != std::string::npos; }))
      << readFile(entry);

  call("Trigger", "Quit Gestly");
  EXPECT_TRUE(waitUntil([&] { return host_->exited(); }));
  EXPECT_EQ(host_->status(), 0);
}

TEST_F(EndToEnd, HeldPalmRunsItsCommand) {
  const fs::path marker = home_ / "fired.txt";
  settings::Settings s;
  for (auto& [key, entry] : s.gestures) entry.enabled = false;
  auto& palm = s.gestures["openPalm"];
  palm.enabled = true;
  palm.action.kind = settings::ActionKind::command;
  palm.action.command = "printf fired > '" + marker.string() + "'";
  saveSettings(s);

  startTray();
  startHost();
  ASSERT_TRUE(waitUntil(trayShowsIcon)) << readFile(hostLog());
  EXPECT_FALSE(settingsWindowShown());  // not a first run
  ASSERT_TRUE(waitUntil([&] { return fs::exists(marker); }, 60s)) << gestlyLog() << readFile(hostLog());
  EXPECT_TRUE(waitUntil([&] { return readFile(marker) == "fired"; }));
  EXPECT_NE(gestlyLog().find("openPalm: run printf fired"), std::string::npos) << gestlyLog();
  EXPECT_TRUE(waitUntil([] {
    return menu().size() == 9 && menu().at(2).rfind("Last: \u270B Open Palm at ", 0) == 0;
  })) << menu().at(2);
  // The log tells how the program started and that the command ended well.
  EXPECT_TRUE(waitUntil([&] { return gestlyLog().find("started Gestly ") != std::string::npos; }))
      << gestlyLog();
  EXPECT_TRUE(waitUntil([&] { return gestlyLog().find("command exited 0") != std::string::npos; }))
      << gestlyLog();
}

TEST_F(EndToEnd, WithoutATrayTheSettingsWindowOpensAndTheProgramKeepsRunning) {
  saveSettings(settings::Settings{});  // not a first run: only the missing tray opens the window
  startHost(/*withCamera=*/false);
  ASSERT_TRUE(waitUntil(settingsWindowShown)) << readFile(hostLog());
  EXPECT_TRUE(waitUntil([&] {
    return gestlyLog().find("no system tray available; opening the settings window") != std::string::npos;
  })) << gestlyLog();
  call("CloseSettings");
  ASSERT_TRUE(waitUntil([] { return !settingsWindowShown(); }));
  EXPECT_FALSE(host_->exited());  // closing its only window does not end the program
  EXPECT_EQ(runProgram({GESTLY_E2E_HOST}), 0);
  EXPECT_TRUE(waitUntil(settingsWindowShown));
}

}  // namespace
}  // namespace gestly
