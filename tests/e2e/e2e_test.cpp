// The real program on a private X server with trayer as the tray, a private session bus and a fake
// camera showing an open palm: start-up, tray icon, menu, settings file, practice naming, re-opening
// by a second launch, and a command action run by a held gesture.
#include <gtest/gtest.h>

#include <csignal>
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
    ASSERT_TRUE(trayer_) << readFile(home_ / "trayer.log");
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

  // Every gesture off but Open Palm, which runs `command`.
  static settings::Settings onlyPalmRuns(const std::string& command) {
    settings::Settings s;
    for (auto& [key, entry] : s.gestures) entry.enabled = false;
    auto& palm = s.gestures["openPalm"];
    palm.enabled = true;
    palm.action.kind = settings::ActionKind::command;
    palm.action.command = command;
    return s;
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

  ASSERT_TRUE(waitUntil([] { return menu().size() == 12; }));
  std::vector<std::string> items = menu();
  EXPECT_EQ(items[0], "Watch for Gestures\t1\t1\t1");
  EXPECT_EQ(items[1], "Practice Mode\t1\t1\t1");  // the first run starts in practice mode
  EXPECT_EQ(items[2], "Pause for 15 Minutes\t0\t0\t1");
  EXPECT_EQ(items[3], "Pause for 1 Hour\t0\t0\t1");
  EXPECT_EQ(items[4], "Pause Until Gestly Restarts\t0\t0\t1");
  EXPECT_EQ(items[5].substr(items[5].size() - 6), "\t0\t0\t1");  // the status line: readable, not greyed
  EXPECT_EQ(items[6], "---");
  EXPECT_EQ(items[7], "Settings\u2026\t0\t0\t1");
  EXPECT_EQ(items[8], "Help\t0\t0\t1");
  EXPECT_EQ(items[9], "About Gestly\t0\t0\t1");
  EXPECT_EQ(items[10], "---");
  EXPECT_EQ(items[11], "Quit Gestly\t0\t0\t1");

  // The camera shows an open palm: practice mode names it in the log and the status line.
  const std::regex named("practice: openPalm (left|right|unknown) hand");
  EXPECT_TRUE(waitUntil([&] { return std::regex_search(gestlyLog(), named); }, 60s)) << gestlyLog();
  EXPECT_TRUE(waitUntil([] { return menu().at(5).rfind("Practice: \u270B  Open Palm", 0) == 0; }))
      << menu().at(5);
  // The named palm is the newest of the recent fires, under the status line.
  EXPECT_TRUE(waitUntil([] { return menu().size() > 7 && menu().at(6) == "---"; }));
  EXPECT_NE(menu().at(7).find("Open Palm"), std::string::npos) << menu().at(7);
  EXPECT_NE(menu().at(7).find(": Seen in practice\t"), std::string::npos) << menu().at(7);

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
  saveSettings(onlyPalmRuns("printf fired > '" + marker.string() + "'"));

  startTray();
  startHost();
  ASSERT_TRUE(waitUntil(trayShowsIcon)) << readFile(hostLog());
  EXPECT_FALSE(settingsWindowShown());  // not a first run
  ASSERT_TRUE(waitUntil([&] { return fs::exists(marker); }, 60s)) << gestlyLog() << readFile(hostLog());
  EXPECT_TRUE(waitUntil([&] { return readFile(marker) == "fired"; }));
  EXPECT_NE(gestlyLog().find("openPalm: run printf fired"), std::string::npos) << gestlyLog();
  EXPECT_TRUE(waitUntil([] {
    return menu().size() == 14 && menu().at(5).rfind("Last: \u270B Open Palm at ", 0) == 0;
  })) << menu().at(5);
  // The log tells how the program started and that the command ended well.
  EXPECT_TRUE(waitUntil([&] { return gestlyLog().find("started Gestly ") != std::string::npos; }))
      << gestlyLog();
  EXPECT_TRUE(waitUntil([&] { return gestlyLog().find("command exited 0") != std::string::npos; }))
      << gestlyLog();
}

TEST_F(EndToEnd, AHeldGestureSwitchedOnWithoutAnActionRunsNothingAndFailsNothing) {
  saveSettings(onlyPalmRuns(""));

  startTray();
  startHost();
  ASSERT_TRUE(waitUntil(
      [&] { return gestlyLog().find("held openPalm (Open Palm) but it has no action") != std::string::npos; },
      60s))
      << gestlyLog() << readFile(hostLog());
  EXPECT_EQ(gestlyLog().find("openPalm failed"), std::string::npos) << gestlyLog();
  EXPECT_EQ(gestlyLog().find("openPalm: run"), std::string::npos) << gestlyLog();
  EXPECT_EQ(menu().size(), 12u) << "no recent fire under the status line";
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

TEST_F(EndToEnd, ASignalDuringASlowStartQuitsOnceStartUpEnds) {
  saveSettings(settings::Settings{});
  const testing::ScopedEnv slow("GESTLY_E2E_SLOW_START", "3");
  startHost(/*withCamera=*/false);
  ASSERT_TRUE(waitUntil([&] { return readFile(hostLog()).find("starting slowly") != std::string::npos; }))
      << readFile(hostLog());
  ASSERT_EQ(kill(host_->pid(), SIGTERM), 0);
  EXPECT_TRUE(waitUntil([&] { return host_->exited(); }, 20s)) << "the signal was lost: " << gestlyLog();
  EXPECT_EQ(host_->status(), 0);
  EXPECT_NE(gestlyLog().find("quitting on SIGTERM"), std::string::npos) << gestlyLog();
}

TEST_F(EndToEnd, ASessionBusThatDoesNotAnswerHoldsUpNeitherAStartNorASecondLaunch) {
  // The bus takes connections and never answers, as when its daemon is stopped.
  ASSERT_EQ(kill(bus_.pid(), SIGSTOP), 0);
  struct Resume {
    int pid;
    ~Resume() { kill(pid, SIGCONT); }
  } const resume{bus_.pid()};
  // The held palm's command tells which bus it was given: the desktop's, whatever Gestly made of it.
  const fs::path given = home_ / "bus.txt";
  saveSettings(onlyPalmRuns("printf %s \"$DBUS_SESSION_BUS_ADDRESS\" > '" + given.string() + "'"));
  startHost();
  EXPECT_TRUE(waitUntil([&] { return gestlyLog().find("started Gestly") != std::string::npos; }))
      << "start-up waits on the bus: " << gestlyLog();
  EXPECT_NE(gestlyLog().find("the session bus did not answer; going on without it"), std::string::npos)
      << gestlyLog();
  EXPECT_TRUE(waitUntil(settingsWindowShown));
  ASSERT_TRUE(waitUntil([&] { return fs::exists(given); }, 60s)) << gestlyLog();
  EXPECT_TRUE(waitUntil([&] { return readFile(given) == bus_.address(); })) << readFile(given);

  // A second launch finds the running one over its socket, which needs no bus.
  Child second({GESTLY_E2E_HOST}, home_ / "second.log");
  EXPECT_TRUE(waitUntil([&] { return second.exited(); })) << "a second launch waits on the bus";
  EXPECT_EQ(second.status(), 0) << readFile(home_ / "second.log");

  ASSERT_EQ(kill(host_->pid(), SIGTERM), 0);
  EXPECT_TRUE(waitUntil([&] { return host_->exited(); })) << "still running 10 s after SIGTERM";
  EXPECT_EQ(host_->status(), 0);
  EXPECT_NE(gestlyLog().find("quitting on SIGTERM"), std::string::npos) << gestlyLog();
}

// Remote control, stepping aside for a video call, and failure notices: the program as scripts, desktop
// shortcuts and other programs meet it.
class RemoteControl : public EndToEnd {
 protected:
  // `gdbus call` on Gestly's object; returns what it prints.
  static std::string busCall(const std::string& method, const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv{"gdbus",
                                  "call",
                                  "--session",
                                  "--dest",
                                  "io.github.gestly.Gestly",
                                  "--object-path",
                                  "/io/github/gestly/Gestly",
                                  "--method",
                                  method};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return programOutput(argv);
  }
  static std::string property(const std::string& name) {
    return busCall("org.freedesktop.DBus.Properties.Get", {"io.github.gestly.Gestly1", name});
  }
  // `gestly` with a control option: its exit status, and what it printed in `output`.
  static int gestly(const std::vector<std::string>& arguments, std::string* output = nullptr) {
    std::vector<std::string> argv{GESTLY_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(argv, output);
  }
  static std::string status() {
    std::string out;
    return gestly({"--status"}, &out) == 0 ? out : "failed: " + out;
  }
  // Only the open palm fires, and its command fails with status 3.
  static settings::Settings onlyPalmFailing() { return onlyPalmRuns("exit 3"); }
  static bool menuHas(const std::string& title) {
    for (const std::string& row : menu()) {
      if (row.rfind(title + "\t", 0) == 0) return true;
    }
    return false;
  }
};

TEST_F(RemoteControl, ScriptsAndTheBusPauseAndSwitchItAVideoCallBorrowsTheCameraAndFailuresAreAnnounced) {
  // No Gestly yet: the command line says so with status 1.
  std::string out;
  EXPECT_EQ(gestly({"--status"}, &out), 1) << out;
  EXPECT_EQ(gestly({"--pause", "soon"}, &out), 2) << out;

  const fs::path notices = home_ / "notices.txt";
  Child notifications({GESTLY_PYTHON, GESTLY_FAKE_NOTIFICATIONS, notices.string()},
                      home_ / "notifications.log");
  ASSERT_TRUE(waitUntil([&] { return readFile(notices).find("ready") != std::string::npos; }))
      << readFile(home_ / "notifications.log");

  saveSettings(onlyPalmFailing());
  const fs::path node = home_ / "video0";
  testing::writeFile(node, "");
  testing::ScopedEnv cameraNode("GESTLY_E2E_CAMERA_NODE", node.string());
  startTray();
  startHost();
  ASSERT_TRUE(waitUntil(trayShowsIcon)) << readFile(hostLog());

  // The held palm runs its command, which fails: a desktop notice, and the fire in the history.
  ASSERT_TRUE(waitUntil(
      [&] {
        return readFile(notices).find("Gestly: Open Palm failed\tRan, but ended with an error (code 3)\n") !=
               std::string::npos;
      },
      60s))
      << readFile(notices) << gestlyLog();
  EXPECT_TRUE(waitUntil([] {
    return status().find(R"x("result":"failed: command failed (exit 3)")x") != std::string::npos;
  })) << status();
  EXPECT_TRUE(waitUntil([] {
    for (const std::string& row : menu()) {
      if (row.find("Open Palm") != std::string::npos &&
          row.find(": Ran, but ended with an error (code 3)") != std::string::npos)
        return true;
    }
    return false;
  }));

  // The bus: a pause, its properties and the menu, and the resume.
  busCall("io.github.gestly.Gestly1.Pause", {"900"});
  EXPECT_TRUE(waitUntil([] { return property("Paused") == "(<true>,)\n"; })) << property("Paused");
  EXPECT_NE(property("Status").find("Paused until "), std::string::npos) << property("Status");
  EXPECT_EQ(property("PausedUntil").rfind("(<int64 ", 0), 0u) << property("PausedUntil");
  EXPECT_TRUE(waitUntil([] { return menuHas("Resume Watching") && !menuHas("Pause for 1 Hour"); }));
  busCall("io.github.gestly.Gestly1.Resume");
  EXPECT_TRUE(waitUntil([] { return property("Paused") == "(<false>,)\n"; }));
  EXPECT_TRUE(waitUntil([] { return !menuHas("Resume Watching") && menuHas("Pause for 1 Hour"); }));

  // The command line: JSON state, a timed pause, resume, practice and the watching switch.
  EXPECT_NE(status().find(R"("paused":false)"), std::string::npos) << status();
  EXPECT_EQ(gestly({"--pause", "15m"}, &out), 0) << out;
  EXPECT_NE(status().find(R"("paused":true)"), std::string::npos) << status();
  EXPECT_EQ(status().find(R"("pausedUntil":0)"), std::string::npos) << status();
  EXPECT_NE(status().find(R"("status":"Paused until )"), std::string::npos) << status();
  EXPECT_EQ(gestly({"--resume"}, &out), 0) << out;
  EXPECT_NE(status().find(R"("paused":false)"), std::string::npos) << status();
  EXPECT_EQ(gestly({"--practice", "on"}, &out), 0) << out;
  EXPECT_NE(status().find(R"("practice":true)"), std::string::npos) << status();
  EXPECT_TRUE(waitUntil([] { return menu().at(1) == "Practice Mode\t1\t1\t1"; }));
  EXPECT_EQ(gestly({"--practice", "off"}, &out), 0) << out;
  EXPECT_EQ(gestly({"--toggle-watching"}, &out), 0) << out;
  EXPECT_NE(status().find(R"("watching":false)"), std::string::npos) << status();
  EXPECT_TRUE(waitUntil([&] { return savedSettings() && !savedSettings()->watching; }));
  EXPECT_EQ(gestly({"--toggle-watching"}, &out), 0) << out;
  EXPECT_TRUE(waitUntil([&] { return savedSettings() && savedSettings()->watching; }));

  // A video call opens the camera's node: Gestly lets go, and takes it back once the call has closed it.
  ASSERT_TRUE(waitUntil([] { return status().find(R"("status":"Camera in use)") == std::string::npos; }));
  auto videoCall = std::make_unique<Child>(
      std::vector<std::string>{"sh", "-c", "exec 3<\"$0\"; exec sleep 120", node.string()},
      home_ / "call.log");
  EXPECT_TRUE(waitUntil([&] {
    return gestlyLog().find("camera wanted by another program: pausing") != std::string::npos;
  })) << gestlyLog();
  EXPECT_TRUE(waitUntil([] { return property("Status") == "(<'Camera in use by another program'>,)\n"; }))
      << property("Status");
  videoCall.reset();
  EXPECT_TRUE(waitUntil([&] { return gestlyLog().find("camera free again: watching") != std::string::npos; }))
      << gestlyLog();
  EXPECT_TRUE(waitUntil([] { return property("Status").find("Camera in use") == std::string::npos; }));

  call("Trigger", "Quit Gestly");
  EXPECT_TRUE(waitUntil([&] { return host_->exited(); }));
  EXPECT_EQ(host_->status(), 0);
}

TEST_F(RemoteControl, WhenTheSessionBusComesBackGestlyAnswersAndNotifiesAgain) {
  // A bus at a fixed place, as a desktop's is, so that it can be started again there.
  const testing::TempDir busDir;
  testing::SessionBus bus("unix:path=" + (busDir / "bus").string());
  ASSERT_TRUE(bus.ok());
  const auto startNotifications = [&](const fs::path& notices) {
    auto server = std::make_unique<Child>(
        std::vector<std::string>{GESTLY_PYTHON, GESTLY_FAKE_NOTIFICATIONS, notices.string()},
        notices.string() + ".log");
    EXPECT_TRUE(waitUntil([&] { return readFile(notices).find("ready") != std::string::npos; }))
        << readFile(notices.string() + ".log");
    return server;
  };
  auto notifications = startNotifications(home_ / "before.txt");
  saveSettings(onlyPalmFailing());
  startHost();
  const std::string failed = "Gestly: Open Palm failed\tRan, but ended with an error (code 3)\n";
  ASSERT_TRUE(
      waitUntil([&] { return readFile(home_ / "before.txt").find(failed) != std::string::npos; }, 60s))
      << gestlyLog();

  notifications.reset();
  ASSERT_TRUE(bus.restart());
  // Back, but its daemon stopped as it came up: it takes connections and answers none. Gestly looks for
  // it meanwhile and must stay responsive: a second launch is answered over the socket.
  ASSERT_EQ(kill(bus.pid(), SIGSTOP), 0);
  ASSERT_TRUE(waitUntil([&] {
    return gestlyLog().find("lost the session bus; going on without it until it returns") !=
           std::string::npos;
  })) << gestlyLog();
  EXPECT_FALSE(
      waitUntil([&] { return gestlyLog().find("remote control is back") != std::string::npos; }, 5s));
  {
    Child second({GESTLY_E2E_HOST}, home_ / "second.log");
    EXPECT_TRUE(waitUntil([&] { return second.exited(); })) << "a second launch waits on the main thread";
    EXPECT_EQ(second.status(), 0) << readFile(home_ / "second.log") << gestlyLog();
  }
  ASSERT_EQ(kill(bus.pid(), SIGCONT), 0);
  notifications = startNotifications(home_ / "after.txt");
  EXPECT_TRUE(waitUntil([] { return status().rfind("failed", 0) != 0; }, 20s)) << status() << gestlyLog();
  EXPECT_TRUE(waitUntil([&] {
    return gestlyLog().find("control: the session bus has returned; remote control is back") !=
           std::string::npos;
  })) << gestlyLog();
  // Switching off and on lets the held palm fire again; its failure is announced on the new bus.
  std::string out;
  EXPECT_EQ(gestly({"--toggle-watching"}, &out), 0) << out;
  EXPECT_EQ(gestly({"--toggle-watching"}, &out), 0) << out;
  EXPECT_TRUE(waitUntil([&] { return readFile(home_ / "after.txt").find(failed) != std::string::npos; }, 60s))
      << readFile(home_ / "after.txt") << gestlyLog();

  // A bus that stops answering: the command line says so instead of hanging, and Gestly still quits at
  // once.
  notifications.reset();
  ASSERT_EQ(kill(bus.pid(), SIGSTOP), 0);
  EXPECT_EQ(gestly({"--pause", "15m"}, &out), 1) << out;
  EXPECT_EQ(out, "gestly: Gestly did not answer\n");
  ASSERT_EQ(kill(host_->pid(), SIGTERM), 0);
  EXPECT_TRUE(waitUntil([&] { return host_->exited(); })) << "still running 10 s after SIGTERM\n"
                                                          << gestlyLog();
  kill(bus.pid(), SIGCONT);
  host_.reset();
}

// How often `text` occurs in `log` after its first `from` characters.
std::size_t occurrences(const std::string& log, const std::string& text, std::size_t from = 0) {
  std::size_t count = 0;
  for (auto at = log.find(text, from); at != std::string::npos; at = log.find(text, at + text.size()))
    ++count;
  return count;
}

TEST_F(RemoteControl,
       BurstsOfRequestsDuringSlowCameraStartsLeaveTheCameraAsLastAskedAndQuittingWaitsForNone) {
  settings::Settings s;
  s.watching = true;
  saveSettings(s);
  testing::ScopedEnv slow("GESTLY_E2E_SLOW_CAMERA", "3");
  startHost(/*withCamera=*/false);
  ASSERT_TRUE(
      waitUntil([&] { return gestlyLog().find("watching with Slow Camera") != std::string::npos; }, 30s))
      << gestlyLog() << readFile(hostLog());
  const auto burst = [&](const std::string& method, int count) {
    return runProgram({GESTLY_PYTHON, GESTLY_CALL_BURST, method, std::to_string(count)});
  };

  // Four switches and a pause, back to back: once the pause has answered, the camera stays off. Each
  // start takes 3 s, so requests that each queued their own start would keep switching it for 6 s more.
  const std::size_t before = gestlyLog().size();
  ASSERT_EQ(burst("ToggleWatching", 4), 0);
  std::string out;
  ASSERT_EQ(gestly({"--pause", "15m"}, &out), 0) << out;
  const std::size_t atPause = gestlyLog().size();
  EXPECT_TRUE(waitUntil([] { return property("Paused") == "(<true>,)\n"; }));
  // Nothing may happen from here on; the window is longer than two slow starts. (A start begun before
  // the pause answered may still log its format.)
  EXPECT_FALSE(waitUntil([&] { return occurrences(gestlyLog(), "watching with", before) > 0; }, 8s))
      << gestlyLog().substr(before);
  EXPECT_LE(occurrences(gestlyLog(), "camera format:", atPause), 1U) << gestlyLog().substr(before);
  EXPECT_NE(gestlyLog().find("stopped watching", before), std::string::npos) << gestlyLog().substr(before);

  // Ten thousand switches ending on "on": the camera comes back once and then stays; quitting then waits
  // for no start they asked for.
  ASSERT_EQ(gestly({"--resume"}, &out), 0) << out;
  const std::size_t beforeFlood = gestlyLog().size();
  ASSERT_EQ(burst("ToggleWatching", 10'000), 0);
  const auto watchingLast = [&] {
    const std::string log = gestlyLog().substr(beforeFlood);
    const auto on = log.rfind("watching with");
    return on != std::string::npos &&
           (log.rfind("stopped watching") == std::string::npos || on > log.rfind("stopped watching"));
  };
  EXPECT_TRUE(waitUntil(watchingLast, 15s)) << gestlyLog().substr(beforeFlood);
  const std::size_t starts = occurrences(gestlyLog(), "camera format:", beforeFlood);
  EXPECT_LE(starts, 3U);
  EXPECT_FALSE(
      waitUntil([&] { return occurrences(gestlyLog(), "camera format:", beforeFlood) > starts; }, 5s))
      << "the camera goes on switching: " << gestlyLog().substr(beforeFlood);
  ASSERT_EQ(burst("ToggleWatching", 10'000), 0);
  ASSERT_EQ(kill(host_->pid(), SIGTERM), 0);
  EXPECT_TRUE(waitUntil([&] { return host_->exited(); })) << "still running 10 s after SIGTERM";
  EXPECT_EQ(host_->status(), 0);
}

TEST_F(RemoteControl, MistypedOptionsStartNothingQtOptionsStillWorkAndQuitEndsTheRunningGestly) {
  // A display and a bus are here, so a mistyped option that started the program would stay running.
  const auto exitsWith = [&](const std::vector<std::string>& arguments, int status, const std::string& says) {
    std::vector<std::string> argv{GESTLY_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string joined;
    for (const std::string& a : argv) joined += a + " ";
    SCOPED_TRACE(joined);
    const fs::path output = home_ / "cli.txt";
    fs::remove(output);
    Child run(argv, output);
    ASSERT_TRUE(waitUntil([&] { return run.exited(); })) << "still running: " << readFile(output);
    EXPECT_EQ(run.status(), status) << readFile(output);
    EXPECT_NE(readFile(output).find(says), std::string::npos) << readFile(output);
  };
  exitsWith({"--pasue", "15m"}, 2, "gestly: unknown option '--pasue'\nusage: gestly [");
  exitsWith({"-x"}, 2, "gestly: unknown option '-x'\nusage: gestly [");
  exitsWith({"settings"}, 2, "gestly: unexpected argument 'settings'\nusage: gestly [");
  exitsWith({"--version"}, 0, "gestly " GESTLY_VERSION "\n");
  exitsWith({"--quit"}, 1, "gestly: no running Gestly\n");
  EXPECT_FALSE(fs::exists(home_.logFile())) << "a Gestly started: " << gestlyLog();

  // Qt's own options start the program as before.
  startTray();
  {
    const fs::path output = home_ / "qt-options.txt";
    Child program({GESTLY_PROGRAM, "-platform", "xcb", "-style=fusion"}, output);
    ASSERT_TRUE(waitUntil([] { return property("Watching").find("<true>") != std::string::npos; }, 30s))
        << readFile(output) << gestlyLog();
    exitsWith({"--quit"}, 0, "");
    EXPECT_TRUE(waitUntil([&] { return program.exited(); })) << readFile(output);
    EXPECT_EQ(program.status(), 0);
    EXPECT_NE(gestlyLog().find("quitting"), std::string::npos) << gestlyLog();
  }
  exitsWith({"--quit"}, 1, "gestly: no running Gestly\n");
}

}  // namespace
}  // namespace gestly
