// The installed program as a person meets it, driven through the accessibility bus: the real `gestly`
// on a private 1366x768 X server with openbox as the window manager, trayer as the tray, a private
// session bus (which starts the AT-SPI bus on demand) and private home folders. Controls are found by
// their accessible names, the way a screen reader finds them, by tests/e2e/atspi_driver.py; the mouse
// wheel is turned through the X server with xdotool.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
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
using testing::ScopedEnv;
using testing::waitUntil;
using namespace std::chrono_literals;

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  [[nodiscard]] int centreX() const { return x + width / 2; }
  [[nodiscard]] int centreY() const { return y + height / 2; }
  [[nodiscard]] bool inside(const Box& outer) const {
    return x >= outer.x && y >= outer.y && x + width <= outer.x + outer.width &&
           y + height <= outer.y + outer.height;
  }
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << b.width << "x" << b.height << "+" << b.x << "+" << b.y;
}

std::optional<Box> parseBox(const std::string& text) {
  std::istringstream in(text);
  Box b;
  if (!(in >> b.x >> b.y >> b.width >> b.height)) return std::nullopt;
  return b;
}

// One call of the driver; its printed answer, or nothing when it failed (the failure is reported).
std::optional<std::string> drive(const std::vector<std::string>& args) {
  std::vector<std::string> argv{GESTLY_PYTHON, GESTLY_ATSPI_DRIVER};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  const int status = runProgram(argv, &output);
  if (status != 0) {
    ADD_FAILURE() << "atspi_driver.py";
    for (const auto& a : args) std::cerr << " " << a;
    std::cerr << ": " << output << "\n";
    return std::nullopt;
  }
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  return output;
}

// Where a control is, in the bus's coordinates. An empty description matches any.
std::optional<Box> extents(const std::string& name, const std::string& role,
                           const std::string& description = {}) {
  std::vector<std::string> args{"extents", name, "--role", role};
  if (!description.empty()) args.insert(args.end(), {"--description", description});
  const auto text = drive(args);
  return text ? parseBox(*text) : std::nullopt;
}

// The settings window as X knows it: its own rectangle and, around it, the frame openbox drew.
struct Frame {
  Box client;
  Box outer;
};

std::optional<Frame> settingsFrame() {
  const std::string id = programOutput({"xdotool", "search", "--onlyvisible", "--name", "^Gestly Settings$"});
  if (id.empty()) return std::nullopt;
  const std::string window = id.substr(0, id.find('\n'));
  std::istringstream info(programOutput({"xwininfo", "-id", window}));
  Frame f;
  std::string line;
  while (std::getline(info, line)) {
    const auto value = [&](const char* key, int& out) {
      if (const auto at = line.find(key); at != std::string::npos)
        out = std::stoi(line.substr(at + strlen(key)));
    };
    value("Absolute upper-left X:", f.client.x);
    value("Absolute upper-left Y:", f.client.y);
    value("Width:", f.client.width);
    value("Height:", f.client.height);
  }
  // _NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom
  const std::string extentsLine = programOutput({"xprop", "-id", window, "_NET_FRAME_EXTENTS"});
  const auto equals = extentsLine.find('=');
  if (equals == std::string::npos) return std::nullopt;  // not framed yet
  std::string numbers = extentsLine.substr(equals + 1);
  for (char& c : numbers) c = c == ',' ? ' ' : c;
  std::istringstream in(numbers);
  int left = 0, right = 0, top = 0, bottom = 0;
  if (!(in >> left >> right >> top >> bottom)) return std::nullopt;
  f.outer = {f.client.x - left, f.client.y - top, f.client.width + left + right,
             f.client.height + top + bottom};
  return f;
}

class AccessibleProgram : public ::testing::Test {
 protected:
  static constexpr Box kScreen{0, 0, 1366, 768};

  void SetUp() override {
    ASSERT_TRUE(x_.ok());
    ASSERT_TRUE(bus_.ok());
    env_.push_back(std::make_unique<ScopedEnv>("QT_QPA_PLATFORM", "xcb"));
    env_.push_back(std::make_unique<ScopedEnv>("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"));
    env_.push_back(std::make_unique<ScopedEnv>("AT_SPI_BUS_ADDRESS", std::nullopt));
    env_.push_back(std::make_unique<ScopedEnv>("NO_AT_BRIDGE", std::nullopt));
    windowManager_ =
        std::make_unique<Child>(std::vector<std::string>{"openbox", "--sm-disable"}, home_ / "openbox.log");
    // Docks are placed by the window manager: trayer starts once openbox has taken the screen.
    ASSERT_TRUE(waitUntil(testing::windowManagerRunning)) << testing::readFile(home_ / "openbox.log");
    trayer_ = testing::startTrayer(home_ / "trayer.log");
    ASSERT_TRUE(trayer_) << testing::readFile(home_ / "trayer.log");
  }

  void TearDown() override {
    program_.reset();
    trayer_.reset();
    windowManager_.reset();
  }

  // Starts the program (a first run: it opens its settings window) and waits until the accessibility
  // bus shows that window.
  void start(std::optional<std::string> scale = std::nullopt, const std::string& title = "Gestly Settings") {
    const ScopedEnv scaled("QT_SCALE_FACTOR", scale);
    program_ = std::make_unique<Child>(std::vector<std::string>{GESTLY_PROGRAM}, home_ / "program.log");
    ASSERT_TRUE(drive({"window", title, "--timeout", "60"})) << readFile(home_ / "program.log");
  }

  // Starts a program of this build (the e2e host, the demo) with the given arguments, and its output
  // going to program.log.
  void launch(std::vector<std::string> argv) {
    program_ = std::make_unique<Child>(argv, home_ / "program.log");
  }

  // The names of every shown label: what the window says.
  static std::vector<std::string> labels() {
    const auto text = drive({"names", "--role", "label"});
    std::vector<std::string> lines;
    if (!text) return lines;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Is a label shown that starts with `prefix`?
  static bool says(const std::string& prefix) {
    for (const std::string& line : labels()) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  static std::string allLabels() {
    std::string all;
    for (const std::string& line : labels()) all += "  " + line + "\n";
    return all;
  }

  // `gestly --status`: the running program's state as one line of JSON.
  static std::string status() {
    std::string out;
    return runProgram({GESTLY_PROGRAM, "--status"}, &out) == 0 ? out : "failed: " + out;
  }

  // Types `text` into the focused control of the settings window, a key every `delayMs`.
  static bool type(const std::string& text, int delayMs) {
    runProgram(
        {"xdotool", "search", "--onlyvisible", "--name", "^Gestly Settings$", "windowactivate", "--sync"});
    return runProgram({"xdotool", "type", "--delay", std::to_string(delayMs), text}) == 0;
  }
  static bool key(const std::string& keys) {
    runProgram(
        {"xdotool", "search", "--onlyvisible", "--name", "^Gestly Settings$", "windowactivate", "--sync"});
    return runProgram({"xdotool", "key", keys}) == 0;
  }

  void saveSettings(const settings::Settings& s) const {
    fs::create_directories(home_.settingsFile().parent_path());
    testing::writeFile(home_.settingsFile(), settings::writeSettings(s));
  }

  [[nodiscard]] fs::path autostartEntry() const { return home_ / "XDG_CONFIG_HOME/autostart/gestly.desktop"; }

  // Turns the wheel one notch over (x, y) of the accessibility bus; true when `moved` then holds within a
  // few seconds.
  bool wheelMoves(int x, int y, bool down, const std::function<bool()>& moved) const {
    if (runProgram({"xdotool", "mousemove", std::to_string(static_cast<int>(x * scale_)),
                    std::to_string(static_cast<int>(y * scale_)), "click", down ? "5" : "4"}) != 0)
      return false;
    return waitUntil(moved, 3s);
  }

  // Scrolls the form (the wheel over its left margin, where no control is) until `name` is shown whole
  // inside the window, and returns where it is then.
  std::optional<Box> scrollIntoView(const std::string& name, const std::string& role,
                                    const std::string& description) {
    for (int turn = 0; turn < 40; ++turn) {
      const auto window = extents("Gestly Settings", "frame");
      const auto control = extents(name, role, description);
      if (!window || !control) return std::nullopt;
      const Box inner{window->x, window->y + 10, window->width, window->height - 20};
      if (control->inside(inner)) return control;
      const bool down = control->y > window->y;
      wheelMoves(window->x + 6, window->centreY(), down, [&] {
        const auto now = extents(name, role, description);
        return now && now->y != control->y;
      });
    }
    return std::nullopt;
  }

  // Turns the wheel over the control and checks that the form scrolled (the wheel event reached the
  // scroll area) and that the settings file did not change.
  void wheelOverLeavesTheSettings(const std::string& name, const std::string& role,
                                  const std::string& description) {
    SCOPED_TRACE(name + " " + role + " " + description);
    const auto control = scrollIntoView(name, role, description);
    ASSERT_TRUE(control) << name << " never came into view";
    const std::string before = readFile(home_.settingsFile());
    const auto movedFrom = [&](const Box& was) {
      return [&, was] {
        const auto now = extents(name, role, description);
        return now && now->y != was.y;
      };
    };
    // Down first; at the end of the form, up.
    // Each notch is checked on its own: a notch down and one up could change a setting and change it back.
    bool scrolled = wheelMoves(control->centreX(), control->centreY(), true, movedFrom(*control));
    EXPECT_EQ(readFile(home_.settingsFile()), before) << "the wheel over " << name << " changed a setting";
    if (!scrolled) {
      const auto still = extents(name, role, description);
      ASSERT_TRUE(still);
      scrolled = wheelMoves(still->centreX(), still->centreY(), false, movedFrom(*still));
      EXPECT_EQ(readFile(home_.settingsFile()), before) << "the wheel over " << name << " changed a setting";
    }
    EXPECT_TRUE(scrolled) << "the wheel over " << name << " did not scroll the form";
  }

  // Qt 6.4 gives the accessibility bus its own scaled coordinates, not the screen's pixels: the screen's
  // pixels per bus unit.
  double scale_ = 1.0;
  testing::XServer x_{"1366x768x24"};
  testing::SessionBus bus_{{}, {"org.a11y.Bus"}};
  testing::PrivateHome home_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::unique_ptr<Child> windowManager_;
  std::unique_ptr<Child> trayer_;
  std::unique_ptr<Child> program_;
};

TEST_F(AccessibleProgram, OpenAtLoginSwitchWritesAndRemovesTheAutostartEntry) {
  start();
  ASSERT_FALSE(fs::exists(autostartEntry()));
  ASSERT_EQ(drive({"checked", "Open Gestly at login", "--role", "check box"}), "false");

  ASSERT_TRUE(drive({"press", "Open Gestly at login", "--role", "check box"}));
  // The settings window must be given the program's own login item (the XDG autostart entry); a window
  // built without one leaves the switch doing nothing.
  EXPECT_TRUE(waitUntil([&] { return fs::exists(autostartEntry()); }))
      << "no " << autostartEntry() << ": is the settings window given the program's login item?\n"
      << readFile(home_.logFile());
  EXPECT_NE(readFile(autostartEntry()).find("Hidden=false"), std::string::npos) << readFile(autostartEntry());
  // Once the program is gone (its package removed), desktops skip the entry.
  EXPECT_NE(readFile(autostartEntry()).find("\nTryExec=" + fs::canonical(GESTLY_PROGRAM).string() + "\n"),
            std::string::npos)
      << readFile(autostartEntry());
  EXPECT_EQ(drive({"checked", "Open Gestly at login", "--role", "check box"}), "true");

  ASSERT_TRUE(drive({"press", "Open Gestly at login", "--role", "check box"}));
  // Off means gone, or present and hidden: desktops start neither.
  EXPECT_TRUE(waitUntil([&] {
    return !fs::exists(autostartEntry()) ||
           readFile(autostartEntry()).find("Hidden=true") != std::string::npos;
  }));
  EXPECT_EQ(drive({"checked", "Open Gestly at login", "--role", "check box"}), "false");
}

TEST_F(AccessibleProgram, WheelOverTheHoldTimeAndAnActionMenuScrollsAndChangesNothing) {
  start();
  ASSERT_TRUE(waitUntil([&] { return fs::exists(home_.settingsFile()); }));
  // A combo box is named by its current entry on this bus, and found by its description.
  wheelOverLeavesTheSettings("*", "combo box", "Action of Open Palm");
  wheelOverLeavesTheSettings("Hold time", "slider", {});
  wheelOverLeavesTheSettings("*", "combo box", "Camera");
}

TEST_F(AccessibleProgram, AtOneAndAHalfScaleTheWindowFitsTheScreen) {
  start("1.5");
  std::optional<Frame> frame;
  ASSERT_TRUE(waitUntil([&] { return (frame = settingsFrame()).has_value(); }));
  EXPECT_TRUE(frame->outer.inside(kScreen)) << "window frame " << frame->outer << " on a screen " << kScreen;
  EXPECT_GE(frame->client.height, 300) << "the window is still of use";
  const auto window = extents("Gestly Settings", "frame");
  ASSERT_TRUE(window);
  scale_ = static_cast<double>(frame->client.width) / window->width;
  // Every control of the form can still be reached: the last one scrolls into view.
  EXPECT_TRUE(scrollIntoView("Show Log", "push button", {}));
}

// Keys that type no text used to record as "?", in the button, the test line and the log.
TEST_F(AccessibleProgram, KeysWithoutTextRecordAndShowByTheirLinuxNames) {
  start();
  ASSERT_TRUE(waitUntil([&] { return fs::exists(home_.settingsFile()); }));
  // Thumbs Up presses Return at first; its key button says whose key it is.
  ASSERT_TRUE(drive({"press", "Thumbs Up key stroke: Return", "--role", "push button"}));
  ASSERT_TRUE(drive({"extents", "Thumbs Up key stroke: Press a key\u2026", "--role", "push button"}));
  ASSERT_EQ(runProgram({"xdotool", "key", "F5"}), 0);
  EXPECT_TRUE(drive({"extents", "Thumbs Up key stroke: F5", "--role", "push button"}));
  EXPECT_TRUE(waitUntil([&] {
    return readFile(home_.settingsFile()).find(R"("label": "F5")") != std::string::npos;
  })) << readFile(home_.settingsFile());
  EXPECT_NE(readFile(home_.settingsFile()).find(R"("keyCode": 96)"), std::string::npos);

  ASSERT_TRUE(drive({"press", "Thumbs Up key stroke: F5", "--role", "push button"}));
  ASSERT_TRUE(drive({"extents", "Thumbs Up key stroke: Press a key\u2026", "--role", "push button"}));
  ASSERT_EQ(runProgram({"xdotool", "key", "ctrl+Prior"}), 0);
  EXPECT_TRUE(drive({"extents", "Thumbs Up key stroke: Ctrl+Page Up", "--role", "push button"}));
  EXPECT_TRUE(waitUntil([&] {
    return readFile(home_.settingsFile()).find(R"("label": "Ctrl+Page Up")") != std::string::npos;
  })) << readFile(home_.settingsFile());

  // The test's countdown and the log name the key in the same words.
  ASSERT_TRUE(drive({"press", "Test Thumbs Up", "--role", "push button"}));
  EXPECT_TRUE(drive({"extents", "Pressing Ctrl+Page Up in", "--role", "label", "--prefix"}));
  EXPECT_TRUE(waitUntil(
      [&] {
        return readFile(home_.logFile()).find("thumbsUp (test): press Ctrl+Page Up") != std::string::npos;
      },
      15s))
      << readFile(home_.logFile());
}

// Five "Test" buttons and fields named "URL" told a screen reader nothing of whose they were; the slider
// read its steps (3 to 15); Tab took each row's field last; Esc did nothing.
TEST_F(AccessibleProgram, ControlsSayTheirGestureTabFollowsTheScreenAndEscCloses) {
  start();
  for (const char* gesture : {"Open Palm", "Thumbs Up", "Peace Sign", "Horns", "Thumbs Down"}) {
    EXPECT_TRUE(drive({"extents", std::string("Test ") + gesture, "--role", "push button"})) << gesture;
  }
  EXPECT_TRUE(drive({"extents", "Open Palm URL", "--role", "text"}));
  EXPECT_TRUE(drive({"extents", "Thumbs Down key stroke: Esc", "--role", "push button"}));
  EXPECT_EQ(drive({"value", "Hold time", "--role", "slider"}), "0.5");
  EXPECT_EQ(drive({"description", "Hold time", "--role", "slider"}), "0.5 seconds");

  const auto walk = drive({"tab-walk", "45"});
  ASSERT_TRUE(walk);
  std::vector<std::string> focus;
  std::istringstream lines(*walk);
  for (std::string line; std::getline(lines, line);) focus.push_back(line);
  // Where `wanted` ("role<TAB>name", and the description when it is given) first had the focus.
  const auto at = [&](const std::string& wanted) -> long {
    const auto found = std::find_if(focus.begin(), focus.end(), [&](const std::string& line) {
      return line.rfind(wanted, 0) == 0 && (line.size() == wanted.size() || line[wanted.size()] == '\t');
    });
    return found == focus.end() ? -1 : found - focus.begin();
  };
  const auto consecutive = [&](const std::vector<std::string>& wanted) {
    const long first = at(wanted.front());
    if (first < 0) return false;
    for (std::size_t i = 1; i < wanted.size(); ++i) {
      if (at(wanted[i]) != first + static_cast<long>(i)) return false;
    }
    return true;
  };
  // In a row: the switch, the action menu (named by its entry), the field, "Test".
  EXPECT_TRUE(consecutive({"check box\tOpen Palm", "combo box\tOpen URL\tAction of Open Palm",
                           "text\tOpen Palm URL", "push button\tTest Open Palm"}))
      << *walk;
  EXPECT_TRUE(consecutive({"check box\tThumbs Up", "combo box\tPress Key\tAction of Thumbs Up",
                           "push button\tThumbs Up key stroke: Return", "push button\tTest Thumbs Up"}))
      << *walk;
  // The footer, left to right.
  EXPECT_TRUE(consecutive({"push button\tHelp", "push button\tAbout Gestly", "push button\tShow Log"}))
      << *walk;

  ASSERT_TRUE(testing::settingsWindowShown());
  ASSERT_EQ(runProgram({"xdotool", "key", "Escape"}), 0);
  EXPECT_TRUE(waitUntil([] { return !testing::settingsWindowShown(); })) << "Esc left the window open";
  EXPECT_FALSE(program_->exited()) << "closing the window ends nothing";
}

// Contrast as the Web Content Accessibility Guidelines measure it, of two 8-bit sRGB colours.
double contrast(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  const auto luminance = [](const std::array<int, 3>& c) {
    double sum = 0;
    const double weights[] = {0.2126, 0.7152, 0.0722};
    for (int i = 0; i < 3; ++i) {
      const double v = c[static_cast<std::size_t>(i)] / 255.0;
      sum += weights[i] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return sum;
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The program's icon in trayer's panel, in screen pixels.
std::optional<Box> trayIcon() {
  std::istringstream tree(programOutput({"xwininfo", "-root", "-tree"}));
  bool inPanel = false;
  for (std::string line; std::getline(tree, line);) {
    if (line.find(R"(("panel" "trayer"))") != std::string::npos) {
      inPanel = true;
      continue;
    }
    if (!inPanel || line.find(R"("gestly")") == std::string::npos) continue;
    // ...  22x22+0+0  +1344+0
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() < 2) continue;
    Box b;
    if (std::sscanf(w[w.size() - 2].c_str(), "%dx%d", &b.width, &b.height) != 2) continue;
    if (std::sscanf(w.back().c_str(), "+%d+%d", &b.x, &b.y) != 2) continue;
    if (b.width > 1 && b.height > 1) return b;
  }
  return std::nullopt;
}

// The colours of a part of the screen and how many pixels show each.
std::vector<std::pair<int, std::array<int, 3>>> screenColours(const Box& box, const fs::path& picture) {
  const std::string crop = std::to_string(box.width) + "x" + std::to_string(box.height) + "+" +
                           std::to_string(box.x) + "+" + std::to_string(box.y);
  std::vector<std::pair<int, std::array<int, 3>>> colours;
  if (runProgram({"import", "-window", "root", "-crop", crop, "+repage", picture.string()}) != 0)
    return colours;
  std::istringstream histogram(
      programOutput({"convert", picture.string(), "-format", "%c", "histogram:info:-"}));
  for (std::string line; std::getline(histogram, line);) {
    // "     400: (237,237,237) #EDEDED grey93"
    int count = 0, r = 0, g = 0, b = 0;
    if (std::sscanf(line.c_str(), " %d: (%d,%d,%d", &count, &r, &g, &b) == 4)
      colours.push_back({count, {r, g, b}});
  }
  return colours;
}

// The tray symbol was a fixed light grey, 1.3:1 on trayer's light panel; it takes the theme's text colour.
TEST_F(AccessibleProgram, TheTraySymbolReadsOnThePanel) {
  start();
  std::optional<Box> icon;
  ASSERT_TRUE(waitUntil([&] { return (icon = trayIcon()).has_value(); }))
      << programOutput({"xwininfo", "-root", "-tree"});
  std::vector<std::pair<int, std::array<int, 3>>> colours;
  // The icon is drawn a moment after its window is mapped.
  ASSERT_TRUE(waitUntil([&] { return (colours = screenColours(*icon, home_ / "icon.png")).size() > 2; }));
  const auto panel = std::max_element(colours.begin(), colours.end())->second;
  double ink = 1;
  for (const auto& [count, colour] : colours) ink = std::max(ink, contrast(colour, panel));
  EXPECT_GE(ink, 4.5) << "the symbol on the panel (" << panel[0] << "," << panel[1] << "," << panel[2] << ")";
}

TEST_F(AccessibleProgram, UnderAGermanLocaleTheWindowSpeaksGermanAndTheLogStaysEnglish) {
  // Only the environment chooses the language: Qt reads it itself, so no generated system locale is
  // needed; the character type stays one every system has.
  const ScopedEnv all("LC_ALL", std::nullopt);
  const ScopedEnv messages("LC_MESSAGES", std::nullopt);
  const ScopedEnv numeric("LC_NUMERIC", std::nullopt);
  const ScopedEnv language("LANGUAGE", std::nullopt);
  const ScopedEnv lang("LANG", "de_DE.UTF-8");
  const ScopedEnv ctype("LC_CTYPE", "C.UTF-8");
  start(std::nullopt, "Gestly-Einstellungen");

  EXPECT_TRUE(drive({"extents", "Willkommen bei Gestly", "--role", "label"}));
  EXPECT_EQ(drive({"checked", "Gestly bei der Anmeldung öffnen", "--role", "check box"}), "false");
  EXPECT_TRUE(drive({"extents", "Haltezeit", "--role", "slider"}));
  // The hold time in the locale's decimals, the gestures by their German names.
  EXPECT_TRUE(drive({"extents", "0,5 s", "--role", "label"}));
  EXPECT_TRUE(drive({"extents", "*", "--role", "combo box", "--description", "Aktion für Offene Hand"}));
  EXPECT_TRUE(drive({"extents", "Protokoll zeigen", "--role", "push button"}));

  ASSERT_TRUE(waitUntil([&] {
    return readFile(home_.logFile()).find("started Gestly") != std::string::npos;
  })) << readFile(home_.logFile());
}

TEST_F(AccessibleProgram, ABrokenSettingsFileOpensTheWindowAndSwitchesOnNothingThatCannotRun) {
  // One missing comma. Nothing on this desktop opens dictate://start, the default Open Palm action.
  fs::create_directories(home_.settingsFile().parent_path());
  testing::writeFile(home_.settingsFile(), R"({"watching": true "holdTime": 0.5})");
  start();  // waits for the settings window: it opens although this is not a first run
  EXPECT_TRUE(waitUntil([&] {
    return says("settings.json could not be read, so Gestly started with defaults.");
  })) << allLabels();
  EXPECT_EQ(drive({"checked", "Open Palm", "--role", "check box"}), "false");
  EXPECT_EQ(drive({"checked", "Practice mode", "--role", "check box"}), "true");
  EXPECT_TRUE(fs::exists(home_.settingsFile().parent_path() / "settings.broken.json"));
}

TEST_F(AccessibleProgram, AUrlThatIsNotOneIsToldAtOnceWithItsFixAndAnEmptyActionShowsTheRowIncomplete) {
  start();
  ASSERT_TRUE(drive({"focus", "Open Palm URL", "--role", "text"}));
  ASSERT_TRUE(key("ctrl+a"));
  ASSERT_TRUE(type("example.org", 30));
  EXPECT_TRUE(waitUntil([&] { return says("Not a complete URL"); })) << allLabels();
  ASSERT_TRUE(drive({"press", "Add https:// to the Open Palm URL", "--role", "push button"}));
  EXPECT_TRUE(waitUntil([&] {
    return drive({"text", "Open Palm URL", "--role", "text"}) == "https://example.org";
  }));
  EXPECT_TRUE(waitUntil([&] {
    return readFile(home_.settingsFile()).find("\"https://example.org\"") != std::string::npos;
  })) << readFile(home_.settingsFile());
  EXPECT_TRUE(waitUntil([&] { return !says("Not a complete URL"); })) << allLabels();

  // Peace Sign has no URL: switched on, its row says it does nothing.
  EXPECT_FALSE(says("Switched on, but no URL yet"));
  ASSERT_TRUE(drive({"press", "Peace Sign", "--role", "check box"}));
  EXPECT_TRUE(waitUntil([&] { return says("Switched on, but no URL yet: this gesture does nothing."); }))
      << allLabels();
}

TEST_F(AccessibleProgram, EveryStatusTextFollowsPracticeWatchingPauseAndTheAction) {
  // A camera that shows an open palm, on a first run: practice mode names it.
  const fs::path palm = home_ / "palm.jpg";
  ASSERT_EQ(runProgram({"convert", "/usr/share/doc/opencv-doc/opencv4/html/Back_Projection_Theory0.jpg",
                        "-resize", "480x480", "-gravity", "center", "-background", "white", "-extent",
                        "640x480", palm.string()}),
            0);
  const ScopedEnv camera("GESTLY_E2E_CAMERA_IMAGE", palm.string());
  launch({GESTLY_E2E_HOST});
  ASSERT_TRUE(drive({"window", "Gestly Settings", "--timeout", "60"})) << readFile(home_ / "program.log");
  EXPECT_TRUE(says("Practice mode is on"));
  ASSERT_TRUE(waitUntil([&] { return status().find(R"("status":"Practice: )") != std::string::npos; }, 90s))
      << status() << readFile(home_.logFile());

  // Practice off: the welcome, the tray line and --status stop speaking of practice.
  ASSERT_TRUE(drive({"press", "Practice mode", "--role", "check box"}));
  EXPECT_TRUE(waitUntil([&] { return says("Practice mode is off"); })) << allLabels();
  EXPECT_FALSE(says("Practice mode is on"));
  EXPECT_TRUE(waitUntil([&] { return status().find(R"("status":"No gesture yet")") != std::string::npos; }))
      << status();

  // Watching off is not a pause.
  ASSERT_TRUE(drive({"press", "Watch for gestures", "--role", "check box"}));
  EXPECT_TRUE(waitUntil([&] { return says("Watching is off. The camera is off."); })) << allLabels();
  EXPECT_FALSE(says("Paused"));
  EXPECT_NE(status().find(R"("status":"No gesture yet")"), std::string::npos) << status();
  ASSERT_TRUE(drive({"press", "Watch for gestures", "--role", "check box"}));

  // A pause says until when; after Resume no stale practice line comes back.
  ASSERT_EQ(runProgram({GESTLY_PROGRAM, "--pause", "15m"}), 0);
  EXPECT_TRUE(waitUntil([&] { return says("Paused until "); })) << allLabels();
  ASSERT_EQ(runProgram({GESTLY_PROGRAM, "--resume"}), 0);
  EXPECT_TRUE(waitUntil([&] { return !says("Paused until "); })) << allLabels();
  EXPECT_NE(status().find(R"("status":"No gesture yet")"), std::string::npos) << status();

  // A test's outcome, in plain words, stays only while the action it tested does.
  ASSERT_TRUE(drive({"press", "Test Open Palm", "--role", "push button"}));  // with no URL set
  EXPECT_TRUE(waitUntil([&] { return says("No URL entered"); })) << allLabels();
  // The action menu's list, then the entry below "Open URL": "Run Command".
  ASSERT_TRUE(drive({"press", "*", "--role", "combo box", "--description", "Action of Open Palm"}));
  ASSERT_TRUE(waitUntil([&] { return runProgram({"xdotool", "key", "Down", "Return"}) == 0; }));
  ASSERT_TRUE(drive({"focus", "Open Palm command", "--role", "text"}));
  EXPECT_TRUE(waitUntil([&] { return !says("No URL entered"); })) << allLabels();
  ASSERT_TRUE(key("ctrl+a"));
  ASSERT_TRUE(type("true", 30));
  ASSERT_TRUE(drive({"press", "Test Open Palm", "--role", "push button"}));
  EXPECT_TRUE(waitUntil([&] { return says("Ran, finished without error"); })) << allLabels();
}

TEST_F(AccessibleProgram, AHalfTypedCommandNeverRuns) {
  // Open Palm runs a command; the demo camera shows the palm, then no hand, 2 s each, so it fires every
  // 4 s, also while its command is being retyped.
  settings::Settings s;
  for (auto& [name, entry] : s.gestures) entry.enabled = false;
  s.holdTime = 0.5;
  auto& palm = s.gestures["openPalm"];
  palm.enabled = true;
  palm.action.kind = settings::ActionKind::command;
  palm.action.command = "printf x >> '" + (home_ / "old.txt").string() + "'";
  const fs::path file = home_ / "demo-settings.json";
  testing::writeFile(file, settings::writeSettings(s));
  const ScopedEnv temp("TMPDIR", home_.dir().path().string());  // the demo's own folder goes in there
  launch({GESTLY_DEMO, "--seconds", "2", "--settings", file.string()});
  ASSERT_TRUE(waitUntil([&] { return fs::exists(home_ / "old.txt"); }, 120s))
      << readFile(home_ / "program.log");
  ASSERT_EQ(runProgram({"gdbus", "call", "--session", "--dest", "io.github.gestly.Gestly", "--object-path",
                        "/io/github/gestly/Gestly", "--method", "io.github.gestly.Gestly1.OpenSettings"}),
            0);
  ASSERT_TRUE(drive({"window", "Gestly Settings", "--timeout", "60"}));

  // Typed slowly, over several fires: every prefix of it that runs would leave a file p-a, p-ab, ...
  const fs::path folder = home_ / "made";
  fs::create_directories(folder);
  const std::string command = "cd '" + folder.string() + "' && touch p-abcdefghijklmnopqrstuvwxyz";
  ASSERT_TRUE(drive({"focus", "Open Palm command", "--role", "text"}));
  ASSERT_TRUE(key("ctrl+a"));
  ASSERT_TRUE(type(command, 250));
  // Stored a moment after the typing stops, it runs whole at the next fire.
  ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "p-abcdefghijklmnopqrstuvwxyz"); }, 60s))
      << readFile(home_ / "program.log");
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(folder)) made.push_back(entry.path().filename().string());
  EXPECT_EQ(made, std::vector<std::string>{"p-abcdefghijklmnopqrstuvwxyz"});

  // The fires that came while it was typed were dropped, and the log says so.
  const std::string output = readFile(home_ / "program.log");
  const auto at = output.find("log in ");
  ASSERT_NE(at, std::string::npos) << output;
  const std::string log = readFile(output.substr(at + 7, output.find('\n', at) - at - 7));
  EXPECT_NE(log.find("held openPalm (Open Palm) while its action is being edited: not run"),
            std::string::npos)
      << log;
}

TEST_F(AccessibleProgram, AddAGestureOpensTheRecorderWhichWaitsForAHandAndCancelKeepsNothing) {
  start();
  ASSERT_TRUE(waitUntil([&] { return fs::exists(home_.settingsFile()); }));
  ASSERT_TRUE(scrollIntoView("Add a Gesture\u2026", "push button", {}));
  ASSERT_TRUE(drive({"press", "Add a Gesture\u2026", "--role", "push button"}));
  ASSERT_TRUE(drive({"window", "Add a Gesture", "--role", "dialog"})) << readFile(home_ / "program.log");
  // No hand in front of this machine's camera: the recorder says what it waits for.
  EXPECT_TRUE(waitUntil([&] { return says("Hold up your hand where the camera can see all of it"); }))
      << allLabels();
  EXPECT_EQ(drive({"enabled", "Save", "--role", "push button"}), "false");
  ASSERT_TRUE(drive({"press", "Cancel", "--role", "push button"}));
  EXPECT_TRUE(waitUntil([&] { return !says("Hold up your hand where the camera can see all of it"); }))
      << allLabels();
  EXPECT_EQ(readFile(home_.settingsFile()).find("ownGestures"), std::string::npos);
}

TEST_F(AccessibleProgram, AGestureOfOnesOwnRecordedInTheWindowRunsItsCommand) {
  // The palm of the fire tests turned on its side: a hand the reader reads as none of the five poses.
  const fs::path sideways = home_ / "sideways.jpg";
  ASSERT_EQ(runProgram({"convert", "/usr/share/doc/opencv-doc/opencv4/html/Back_Projection_Theory0.jpg",
                        "-rotate", "90", "-resize", "480x480", "-gravity", "center", "-background", "white",
                        "-extent", "640x480", sideways.string()}),
            0);
  const ScopedEnv camera("GESTLY_E2E_CAMERA_IMAGE", sideways.string());
  launch({GESTLY_E2E_HOST});
  ASSERT_TRUE(drive({"window", "Gestly Settings", "--timeout", "60"})) << readFile(home_ / "program.log");
  ASSERT_TRUE(drive({"press", "Practice mode", "--role", "check box"}));
  EXPECT_TRUE(waitUntil([&] { return says("Practice mode is off"); })) << allLabels();

  ASSERT_TRUE(scrollIntoView("Add a Gesture\u2026", "push button", {}));
  ASSERT_TRUE(drive({"press", "Add a Gesture\u2026", "--role", "push button"}));
  ASSERT_TRUE(drive({"window", "Add a Gesture", "--role", "dialog"}));
  // A countdown of three seconds and three takes of a second with a second between them.
  ASSERT_TRUE(waitUntil([&] { return says("Recorded. Give it a name and a symbol, then save it"); }, 60s))
      << allLabels() << readFile(home_.logFile());
  ASSERT_TRUE(drive({"focus", "Gesture name", "--role", "text"}));
  ASSERT_EQ(runProgram({"xdotool", "type", "--delay", "30", "Sideways"}), 0);
  ASSERT_TRUE(waitUntil([&] { return drive({"enabled", "Save", "--role", "push button"}) == "true"; }));
  ASSERT_TRUE(drive({"press", "Save", "--role", "push button"}));
  ASSERT_TRUE(waitUntil([&] {
    return readFile(home_.settingsFile()).find("\"Sideways\"") != std::string::npos;
  })) << readFile(home_.settingsFile());

  // Its row: given a command and then switched on, it runs the command while the camera shows that hand.
  // (Switched on first, it would fire once while the command is typed, and not again until the hand is
  // lowered, which a still picture never does.)
  const fs::path ran = home_ / "sideways-ran";
  ASSERT_TRUE(drive({"press", "*", "--role", "combo box", "--description", "Action of Sideways"}));
  ASSERT_TRUE(waitUntil([&] { return runProgram({"xdotool", "key", "Down", "Return"}) == 0; }));
  ASSERT_TRUE(drive({"focus", "Sideways command", "--role", "text"}));
  ASSERT_TRUE(type("touch '" + ran.string() + "'", 20));
  ASSERT_TRUE(key("Return"));
  ASSERT_TRUE(waitUntil([&] {
    return readFile(home_.settingsFile()).find("sideways-ran") != std::string::npos;
  })) << readFile(home_.settingsFile());
  ASSERT_TRUE(drive({"press", "Sideways", "--role", "check box"}));
  EXPECT_TRUE(waitUntil([&] { return fs::exists(ran); }, 60s)) << readFile(home_.logFile());
  EXPECT_NE(readFile(home_.logFile()).find("Sideways: run touch"), std::string::npos)
      << readFile(home_.logFile());
}

}  // namespace
}  // namespace gestly
