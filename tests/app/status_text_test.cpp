/*
 * Checks the status texts, tray symbols and log lines by running tables of cases through the
 * functions that derive them and comparing whole strings. A row's flags become a CameraInputs
 * through the helpers below, deriveCamera or deriveStatus turns that into a status, and the row
 * itself holds the texts expected from it. The later tests call the formatting functions directly
 * with poses, sides and own gestures. Each test builds its own inputs and shares no state with the
 * others, and clock times go in as finished strings. The expected texts are exact down to double
 * spaces and dots, so new wording has to be changed here too.
 */
#include "app/status_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/settings_model.h"

namespace gestly::app {
namespace {

using Camera = LiveStatus::Camera;
using Kind = Camera::Kind;

// A row for the two tables that feed deriveCamera. The name is printed when the row fails, so it
// says which rule the row settles.
struct DeriveCase {
  const char* name;
  CameraInputs in;
  Camera expected;
};

// Leaves cameraMissing at its default; missing() below switches it on. The flags are positional
// and nearly all bool, so two swapped arguments still compile: keep to the order denied, watching,
// awake, watcher, poses, practice, window when adding a row.
CameraInputs inputs(bool denied, bool watching, bool awake, camera::State::Kind watcher, bool poses,
                    bool practice, bool window) {
  CameraInputs in;
  in.cameraDenied = denied;
  in.watching = watching;
  in.screenAwake = awake;
  // A watching state needs a camera name, and rows that expect Camera::watching("Cam A") rely on
  // this one. The other kinds carry an empty name.
  in.watcher = watcher == camera::State::Kind::watching ? camera::State::watching("Cam A")
                                                        : camera::State{watcher, ""};
  in.anyEnabledPose = poses;
  in.practice = practice;
  in.windowVisible = window;
  return in;
}

// The first rows also set the condition of a lower rule, so they prove the order and not just the
// outcome: the denied row has watching off and the screen asleep as well, and still expects
// denied.
TEST(StatusText, CameraStatusTakesTheFirstMatchingRule) {
  const auto W = camera::State::Kind::watching;
  const auto O = camera::State::Kind::off;
  const auto N = camera::State::Kind::noCamera;
  // With the watcher off, one reason to run is enough. The last four rows vary the flags singly:
  // poses, practice or a visible window each give starting() alone, and with none of them the
  // result is noGestures().
  const DeriveCase cases[] = {
      {"denied beats paused", inputs(true, false, false, W, true, true, true), Camera::denied()},
      {"paused beats screen off", inputs(false, false, false, W, true, false, false), Camera::paused()},
      {"screen off beats watcher", inputs(false, true, false, W, true, false, false), Camera::screenOff()},
      {"watching keeps the name", inputs(false, true, true, W, false, false, false),
       Camera::watching("Cam A")},
      {"no camera", inputs(false, true, true, N, true, true, true), Camera::noCamera()},
      {"off with poses", inputs(false, true, true, O, true, false, false), Camera::starting()},
      {"off with practice", inputs(false, true, true, O, false, true, false), Camera::starting()},
      {"off with window", inputs(false, true, true, O, false, false, true), Camera::starting()},
      {"off with nothing", inputs(false, true, true, O, false, false, false), Camera::noGestures()},
  };
  for (const auto& c : cases) EXPECT_EQ(deriveCamera(c.in), c.expected) << c.name;
}

// Works on a copy and returns it, so it can wrap an inputs() call inside a table row. The
// watcher's state stays as given, because the flag and the watcher's own report are separate
// inputs that rows may set against each other.
CameraInputs missing(CameraInputs in) {
  in.cameraMissing = true;
  return in;
}

// Watching switch × practice × pause × camera: the tray's line (also the bus's Status and --status) and
// the window's status text, each from the state as it is now.
TEST(StatusText, EveryTextFollowsWatchingPracticePauseAndCamera) {
  // Both event texts go in ready-made. A row that expects one of them checks which input
  // deriveStatus picked, not how the text is worded.
  const std::string fired = "Last: \U0001F44D Thumbs Up at 9:41";
  const std::string named = "Practice: \u270B  Open Palm \u00B7 left hand";
  // Two ways to withhold the camera without touching the watching switch: paused fills
  // StatusInputs::pause, lent sets steppedAside.
  enum class Held { no, paused, lent };
  // Each value is turned into inputs in the loop below: idle is a watcher that is off with no pose
  // enabled, missing a watcher that reports no camera, and denied sets the access flag.
  enum class Cam { watching, idle, missing, denied };
  // The tray line and the window text have separate fields because one state can give two texts.
  // With watching switched off, the tray still shows the last fire while the window says that
  // watching is off.
  struct Case {
    bool watching;
    bool practice;
    Held held;
    Cam cam;
    std::string lastFire;
    std::string line;
    std::string window;
    Symbol symbol;
  };
  const std::string on = "Watching with Cam A";
  const std::string switchedOff = "Watching is off. The camera is off.";
  const std::string paused = "Paused until 14:30. The camera is off.";
  const std::string lent = "Another program is using the camera. Gestly takes it back when it is free.";
  // The outputs rank the same facts differently. A pause with denied access expects "Paused until
  // 14:30" in the tray, but "No camera access" in the window and the problem symbol. Practice with
  // watching off keeps its text in the tray line, yet the symbol is off.
  const std::vector<Case> cases = {
      {true, true, Held::no, Cam::watching, fired, named, on, Symbol::practice},
      {true, false, Held::no, Cam::watching, fired, fired, on, Symbol::watching},
      {true, false, Held::no, Cam::watching, "", "No gesture yet", on, Symbol::watching},
      {false, false, Held::no, Cam::watching, fired, fired, switchedOff, Symbol::off},
      {false, false, Held::no, Cam::watching, "", "No gesture yet", switchedOff, Symbol::off},
      {false, true, Held::no, Cam::watching, fired, named, switchedOff, Symbol::off},
      {true, false, Held::paused, Cam::watching, fired, "Paused until 14:30", paused, Symbol::off},
      {true, true, Held::paused, Cam::watching, fired, "Paused until 14:30", paused, Symbol::off},
      {false, false, Held::paused, Cam::watching, fired, "Paused until 14:30", paused, Symbol::off},
      {true, false, Held::lent, Cam::watching, fired, "Camera in use by another program", lent, Symbol::off},
      {true, false, Held::no, Cam::denied, fired, "No camera access", "No camera access", Symbol::problem},
      {true, false, Held::paused, Cam::denied, fired, "Paused until 14:30", "No camera access",
       Symbol::problem},
      {true, false, Held::no, Cam::missing, fired, "No camera found", "No camera found", Symbol::problem},
      {true, false, Held::no, Cam::idle, fired, "No gestures switched on",
       "No gestures switched on. The camera is off.", Symbol::off},
      {true, true, Held::no, Cam::idle, fired, named, "Starting the camera\u2026", Symbol::practice},
  };
  for (const Case& c : cases) {
    StatusInputs in;
    // Only idle goes without an enabled pose. With one, an off watcher would count as starting and
    // the "No gestures switched on" row could not be reached.
    const bool poses = c.cam != Cam::idle;
    // Denied falls through to a watching state on purpose: the access flag has to win even when
    // the watcher reports a working camera.
    const auto watcher = c.cam == Cam::missing ? camera::State::Kind::noCamera
                         : c.cam == Cam::idle  ? camera::State::Kind::off
                                               : camera::State::Kind::watching;
    // Practice reaches the camera inputs only when no pose is enabled, and the window is always
    // hidden. In the last row practice is therefore the sole reason to run the camera, which gives
    // "Starting the camera…"; the idle row without practice gets noGestures() instead.
    in.camera = inputs(c.cam == Cam::denied, c.watching, true, watcher, poses, c.practice && !poses, false);
    // The finished phrase goes in, so the tray is expected to show it unchanged and the window to
    // show it followed by ". The camera is off."
    if (c.held == Held::paused) in.pause = "Paused until 14:30";
    in.steppedAside = c.held == Held::lent;
    in.practice = c.practice;
    in.lastFire = c.lastFire;
    // Set in every row, so rows without practice also prove that the practice text stays out of
    // the line.
    in.lastPractice = named;
    const StatusTexts out = deriveStatus(in);
    // These rows have no name, so the label is put together from the inputs. Enumerators appear as
    // numbers: "held 2, camera 0" is a lent camera with the watcher watching.
    const std::string what = std::string(c.watching ? "watching" : "not watching") +
                             (c.practice ? ", practice" : "") + ", held " + std::to_string(int(c.held)) +
                             ", camera " + std::to_string(int(c.cam));
    EXPECT_EQ(out.line, c.line) << what;
    // statusBlock receives nothing but out.camera, so a pause or a lent camera must already be
    // part of that value for the window to name it.
    EXPECT_EQ(ui::statusBlock(out.camera).text, c.window) << what;
    EXPECT_EQ(out.symbol, c.symbol) << what;
  }
}

// The flag changes the result only where noGestures() would come out otherwise: watcher off and no
// reason to run. The other rows set it too and expect the same status as without it.
TEST(StatusText, AKnownMissingCameraOutranksOnlyTheSwitchedOffGestures) {
  const auto W = camera::State::Kind::watching;
  const auto O = camera::State::Kind::off;
  const DeriveCase cases[] = {
      {"idle without gestures: the camera is the problem",
       missing(inputs(false, true, true, O, false, false, false)), Camera::noCamera()},
      {"denied still first", missing(inputs(true, true, true, O, false, false, false)), Camera::denied()},
      {"paused by the user still first", missing(inputs(false, false, true, O, false, false, false)),
       Camera::paused()},
      {"screen off still first", missing(inputs(false, true, false, O, false, false, false)),
       Camera::screenOff()},
      {"about to look again: starting", missing(inputs(false, true, true, O, true, false, false)),
       Camera::starting()},
      {"the watcher's own report wins", missing(inputs(false, true, true, W, false, false, true)),
       Camera::watching("Cam A")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deriveCamera(c.in), c.expected) << c.name;
    // The tray's line and the window's status block name the same problem.
    const Camera camera = deriveCamera(c.in);
    // Only rows that end in noCamera get here. The "x" is passed as the last event and must not
    // show through.
    if (camera.kind() == Kind::noCamera) {
      EXPECT_EQ(statusLine(camera, "x"), "No camera found") << c.name;
    }
  }
}

TEST(StatusText, LogLinesForStartAndASwitchedOffHold) {
  EXPECT_EQ(heldSwitchedOffLogLine(Pose::thumbsUp), "held thumbsUp (Thumbs Up) but it is switched off");
  EXPECT_EQ(heldSwitchedOffLogLine(Pose::peace), "held peace (Peace Sign) but it is switched off");
  // The choice may span several lines, of which only the first is logged: "keys: x11 xtest\npanel:
  // x11 window" adds "; keys: x11 xtest". An empty version or choice disappears together with its
  // separator, leaving no stray space or semicolon.
  const struct {
    const char* version;
    const char* choice;
    const char* expected;
  } cases[] = {
      {"0.1.0", "keys: x11 xtest\npanel: x11 window", "started Gestly 0.1.0; keys: x11 xtest"},
      {"0.1.0", "keys: uinput", "started Gestly 0.1.0; keys: uinput"},
      {"", "keys: x11 xtest\npanel: x11 window", "started Gestly; keys: x11 xtest"},
      {"0.1.0", "", "started Gestly 0.1.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(startedLogLine(c.version, c.choice), c.expected) << c.expected;
}

// Three camera states replace the last event and the other four pass it through untouched. Paused
// is among those four, which is why a switched-off watch still shows the last fire in the tray;
// the "Paused until" line comes from the pause input of deriveStatus.
TEST(StatusText, StatusLineShowsCameraProblemsOrTheLastEvent) {
  const std::string last = "Last: 👍 Thumbs Up at 9:41 AM";
  EXPECT_EQ(statusLine(Camera::noGestures(), last), "No gestures switched on");
  EXPECT_EQ(statusLine(Camera::noCamera(), last), "No camera found");
  EXPECT_EQ(statusLine(Camera::denied(), last), "No camera access");
  for (const Camera& c : {Camera::watching("A"), Camera::paused(), Camera::screenOff(), Camera::starting()}) {
    EXPECT_EQ(statusLine(c, last), last);
  }
}

// Practice counts only when the state is neither off nor a problem: paused stays off and denied
// stays a problem even while practising.
TEST(StatusText, SymbolFollowsCameraStatusAndPractice) {
  EXPECT_EQ(statusSymbol(Camera::paused(), true), Symbol::off);
  EXPECT_EQ(statusSymbol(Camera::noGestures(), false), Symbol::off);
  EXPECT_EQ(statusSymbol(Camera::denied(), true), Symbol::problem);
  EXPECT_EQ(statusSymbol(Camera::noCamera(), false), Symbol::problem);
  for (const Camera& c : {Camera::watching("A"), Camera::screenOff(), Camera::starting()}) {
    EXPECT_EQ(statusSymbol(c, true), Symbol::practice);
    EXPECT_EQ(statusSymbol(c, false), Symbol::watching);
  }
  EXPECT_EQ(symbolName(Symbol::problem), "gestly-problem");
  EXPECT_EQ(symbolName(Symbol::fired), "gestly-fired");
}

// A leading 0 outranks the rest, so horns with a left side still reads "No hand in view". An
// unknown side drops the dot as well as the hand words.
TEST(StatusText, SightTextNamesHandsPosesAndSides) {
  EXPECT_EQ(sightText({0, Pose::horns, Side::left}), "No hand in view");
  EXPECT_EQ(sightText({2, std::nullopt, Side::unknown}), "A hand, but no gesture Gestly knows");
  EXPECT_EQ(sightText({1, Pose::horns, Side::right}), "Seeing 🤘 Horns · right hand");
  EXPECT_EQ(sightText({1, Pose::peace, Side::left}), "Seeing ✌️ Peace Sign · left hand");
  EXPECT_EQ(sightText({1, Pose::thumbsUp, Side::unknown}), "Seeing 👍 Thumbs Up");
}

TEST(StatusText, FireBranchTable) {
  struct Case {
    bool practice, test, watching, enabled;
    FireBranch expected;
  };
  // A test fire runs whatever the other flags say, even during practice. Practice comes next, and
  // after that a fire runs only with both watching and enabled set; either one alone gives
  // nothing.
  const Case cases[] = {
      {true, false, false, false, FireBranch::practice}, {true, false, true, true, FireBranch::practice},
      {true, true, false, false, FireBranch::run},       {false, true, false, false, FireBranch::run},
      {false, false, true, true, FireBranch::run},       {false, false, true, false, FireBranch::nothing},
      {false, false, false, true, FireBranch::nothing},
  };
  for (const auto& c : cases) {
    // GoogleTest prints a bool as true or false, so a failing row is labelled with four words run
    // together in field order.
    EXPECT_EQ(chooseBranch(c.practice, c.test, c.watching, c.enabled), c.expected)
        << c.practice << c.test << c.watching << c.enabled;
  }
}

// Practice and HUD texts put two spaces after the emoji, success and failure events one. Log lines
// use the pose's identifier instead of emoji and title, and they spell out "unknown hand" where
// the labels leave the side away. Only a success event starts with "Last: ".
TEST(StatusText, FireTextsUseTheirOwnSpacingAndPrefixes) {
  EXPECT_EQ(practiceLogLine(Pose::peace, Side::left), "practice: peace left hand");
  EXPECT_EQ(practiceLogLine(Pose::openPalm, Side::unknown), "practice: openPalm unknown hand");
  EXPECT_EQ(practiceLabel(Pose::peace, Side::left), "✌️  Peace Sign · left hand");
  EXPECT_EQ(practiceLabel(Pose::openPalm, Side::unknown), "✋  Open Palm");
  EXPECT_EQ(practiceLastEvent(Pose::thumbsDown, Side::right), "Practice: 👎  Thumbs Down · right hand");
  EXPECT_EQ(runLogLine(Pose::horns, true, "open https://x"), "horns (test): open https://x");
  EXPECT_EQ(runLogLine(Pose::horns, false, "open https://x"), "horns: open https://x");
  EXPECT_EQ(failureLogLine(Pose::thumbsUp, "no URL set"), "thumbsUp failed: no URL set");
  EXPECT_EQ(failureLogLine(Pose::thumbsUp, ""), "thumbsUp failed");  // nothing to add: no dangling colon
  EXPECT_EQ(successLastEvent(Pose::thumbsUp, "9:41 AM"), "Last: 👍 Thumbs Up at 9:41 AM");
  EXPECT_EQ(failureLastEvent(Pose::thumbsUp, "9:41 AM", "no URL set"), "👍 Thumbs Up at 9:41 AM: no URL set");
  EXPECT_EQ(successHudText(Pose::thumbsUp), "👍  Thumbs Up");
  EXPECT_EQ(failureHudText(Pose::thumbsUp, "no URL set"), "👍  Thumbs Up: no URL set");
}

TEST(StatusText, AnOwnGestureIsNamedBySymbolAndNameWhereAPoseHasEmojiAndTitle) {
  // The fields are id, name and symbol. The texts show the symbol and the name, and the name also
  // stands in log lines where a pose has its identifier.
  const control::OwnFire wave{"own-1", "Wave", "\U0001F44B"};
  const control::OwnFire bare{"own-2", "Pinch", ""};  // no symbol: the name alone, with no gap before it
  struct Case {
    std::string text;
    std::string expected;
  };
  // Both Fire values also hold openPalm, yet the lines must name the own gesture. ownGoneLogLine
  // is given just an id, so the id is what it prints.
  const std::vector<Case> cases = {
      {practiceLogLine(wave, Side::left), "practice: Wave left hand"},
      {practiceLabel(wave, Side::left), "\U0001F44B  Wave \u00B7 left hand"},
      {practiceLabel(bare, Side::unknown), "Pinch"},
      {practiceLastEvent(bare, Side::right), "Practice: Pinch \u00B7 right hand"},
      {runLogLine(wave, false, "open https://x"), "Wave: open https://x"},
      {runLogLine(wave, true, "open https://x"), "Wave (test): open https://x"},
      {failureLogLine(wave, "no URL set"), "Wave failed: no URL set"},
      {successLastEvent(wave, "9:41 AM"), "Last: \U0001F44B Wave at 9:41 AM"},
      {failureLastEvent(bare, "9:41 AM", "Timed out"), "Pinch at 9:41 AM: Timed out"},
      {successHudText(wave), "\U0001F44B  Wave"},
      {failureHudText(wave, "Timed out"), "\U0001F44B  Wave: Timed out"},
      {noActionLogLine(wave), "held Wave (own gesture) but it has no action"},
      {ownGoneLogLine("own-9"), "held own-9 but it no longer exists: not run"},
      {fireMenuLine({7, Pose::openPalm, Side::right, "sent", wave}, "t7"),
       "t7  \U0001F44B Wave \u00B7 right hand: sent"},
      {fireMenuLine({8, Pose::openPalm, Side::unknown, "named", bare}, "t8"), "t8  Pinch: named"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);

  settings::OwnGestureSetting own;
  own.id = "own-1";
  own.name = "Wave";
  own.symbol = "\U0001F44B";
  // The sight holds only the id "own-1"; the name and symbol come from the setting passed beside
  // it.
  camera::Sight sight{1, std::nullopt, Side::left, "own-1"};
  EXPECT_EQ(sightText(sight, &own), "Seeing \U0001F44B Wave \u00B7 left hand");
  // Deleted meanwhile, it is a hand like any other; a pose always outranks an own gesture.
  EXPECT_EQ(sightText(sight, nullptr), "A hand, but no gesture Gestly knows");
  // The own id stays in the sight, so pose and own gesture now compete for the text.
  sight.pose = Pose::horns;
  EXPECT_EQ(sightText(sight, &own), "Seeing 🤘 Horns \u00B7 left hand");
}

TEST(StatusText, RecentFireMenuLinesSayTheHandAndTheResult) {
  using settings::ActionKind;
  struct Case {
    control::Fire fire;
    std::string line;
  };
  // Without an error the result word depends on the action kind: "opened" for a URL, "exit 0" for
  // a command, "sent" for a key. An error text is shown after "failed: " instead.
  const std::vector<Case> cases = {
      {{10, Pose::thumbsUp, Side::right, control::resultText(ActionKind::url, std::nullopt)},
       "t10  \U0001F44D Thumbs Up \u00B7 right hand: opened"},
      {{11, Pose::peace, Side::left, control::resultText(ActionKind::command, std::nullopt)},
       "t11  \u270C\uFE0F Peace Sign \u00B7 left hand: exit 0"},
      {{12, Pose::horns, Side::unknown, control::resultText(ActionKind::key, std::nullopt)},
       "t12  \U0001F918 Horns: sent"},
      {{13, Pose::thumbsDown, Side::right,
        control::resultText(ActionKind::command, "command failed (exit 3)")},
       "t13  \U0001F44E Thumbs Down \u00B7 right hand: failed: command failed (exit 3)"},
      {{14, Pose::openPalm, Side::left, std::string(control::kNamedResult)},
       "t14  \u270B Open Palm \u00B7 left hand: named"},
  };
  // fireMenuLine gets the time as finished text, so a fire with time 10 is simply labelled "t10".
  for (const Case& c : cases) EXPECT_EQ(fireMenuLine(c.fire, "t" + std::to_string(c.fire.time)), c.line);
}

}  // namespace
}  // namespace gestly::app
