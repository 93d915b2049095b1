// The shell's decision tables and texts: camera status, status line, tray symbol, sight text, and
// every text a fired gesture produces. Pure functions of their inputs, so the tables are tested
// directly; AppDelegate feeds them and writes the results out. Any thread.
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "camera/camera_types.h"
#include "control/fire_history.h"
#include "recognition/pose.h"
#include "recognition/side.h"
#include "settings/settings.h"
#include "ui/live_status.h"

namespace gestly::app {

using recognition::Pose;
using recognition::Side;
using ui::LiveStatus;

// What fired or is seen, as the texts name it: one of the five, or one of the user's own gestures by the
// name and symbol it had then. Where a pose's title and emoji go, an own gesture's name and symbol go; where
// the log writes a pose's raw value, it writes the own gesture's name.
using Gesture = std::variant<Pose, control::OwnFire>;
control::OwnFire ownFire(const settings::OwnGestureSetting& own);
// The gesture a recorded fire names.
Gesture gestureOf(const control::Fire& fire);

// The five tray symbols, named for what they show.
enum class Symbol { watching, off, practice, fired, problem };
// "gestly-watching", "gestly-off", "gestly-practice", "gestly-fired", "gestly-problem".
std::string_view symbolName(Symbol symbol);

struct CameraInputs {
  bool cameraDenied = false;
  bool watching = true;  // Settings.watching
  bool screenAwake = true;
  camera::State watcher;        // the watcher's last report
  bool anyEnabledPose = false;  // a pose, or a recorded own gesture, is switched on
  bool practice = false;
  bool windowVisible = false;
  // The watcher's last run found no camera. It stays true while the watcher is off, so an idle program
  // without a camera names that, not the switched-off gestures.
  bool cameraMissing = false;
};

// First matching rule wins: denied, paused, screenOff, the watcher's own report, then starting, noCamera
// (known from the last run) or noGestures for an idle watcher.
LiveStatus::Camera deriveCamera(const CameraInputs& in);
// The disabled status-menu line: a camera problem, or else the last gesture event.
std::string statusLine(const LiveStatus::Camera& camera, const std::string& lastEvent);
// Everything the status texts depend on.
struct StatusInputs {
  CameraInputs camera;  // camera.watching is Settings.watching
  // A pause ("Paused until 14:30", "Paused until Gestly restarts"), absent when not paused.
  std::optional<std::string> pause;
  bool steppedAside = false;  // another program is using the camera
  bool practice = false;      // practice mode now
  std::string lastFire;       // the last run's line ("Last: ..." or a failure), empty before the first
  std::string lastPractice;   // the last gesture named in practice ("Practice: ..."), empty before the first
};
// What the tray, the bus and the settings window say: the window's camera status, the tray's status line
// (also the bus's Status) and the tray symbol. A practice line shows only while practice mode is on; the
// window tells watching switched off, a pause and a borrowed camera apart.
struct StatusTexts {
  LiveStatus::Camera camera = LiveStatus::Camera::starting();
  std::string line;
  Symbol symbol = Symbol::watching;
  friend bool operator==(const StatusTexts&, const StatusTexts&) = default;
};
StatusTexts deriveStatus(const StatusInputs& in);
// The status line's last event: the practice line while practice is on and has named something, else
// the last run, else "No gesture yet".
std::string lastEventLine(const StatusInputs& in);

// The tray symbol when no fire is being flashed.
Symbol statusSymbol(const LiveStatus::Camera& camera, bool practice);
// LiveStatus.seeing for one sight report; `own` is the own gesture it names, if the settings still hold it.
std::string sightText(const camera::Sight& sight, const settings::OwnGestureSetting* own = nullptr);

// What `fire` does with a gesture.
enum class FireBranch { practice, run, nothing };
FireBranch chooseBranch(bool practice, bool test, bool watching, bool poseEnabled);

// " · left hand", " · right hand", or empty when the side is unknown.
std::string sideSuffix(Side side);
std::string practiceLogLine(const Gesture& gesture, Side side);  // practice: peace left hand
std::string practiceLabel(const Gesture& gesture, Side side);    // ✌️  Peace Sign · left hand
std::string practiceLastEvent(const Gesture& gesture, Side side);
std::string runLogLine(const Gesture& gesture, bool test, std::string_view summary);
std::string failureLogLine(const Gesture& gesture, std::string_view message);
std::string successLastEvent(const Gesture& gesture, std::string_view time);
std::string failureLastEvent(const Gesture& gesture, std::string_view time, std::string_view message);
std::string successHudText(const Gesture& gesture);
std::string failureHudText(const Gesture& gesture, std::string_view message);
// The gesture's title as a notice names it: the pose's title, or the own gesture's name.
std::string gestureTitle(const Gesture& gesture);
// A recent fire in the tray menu, "14:02  ✋ Open Palm · left hand: Opened", with the fire's result already
// in the words the menu shows.
std::string fireMenuLine(const control::Fire& fire, std::string_view time);

// held thumbsUp (Thumbs Up) but it is switched off
std::string heldSwitchedOffLogLine(Pose pose);
// held openPalm (Open Palm) while its action is being edited: not run
std::string editingLogLine(const Gesture& gesture);
// held openPalm (Open Palm) but it has no action; held Wave (own gesture) but it has no action
std::string noActionLogLine(const Gesture& gesture);
// held own-1f2e3d4c5b6a7980 but it no longer exists: not run (deleted while its fire was on its way)
std::string ownGoneLogLine(std::string_view id);
// started Gestly 0.1.0; keys: x11 xtest — the version and the first line of the start-up choice.
std::string startedLogLine(std::string_view version, std::string_view startupChoice);

inline constexpr std::string_view kNoGestureYet = QT_TRANSLATE_NOOP("StatusText", "No gesture yet");

}  // namespace gestly::app
