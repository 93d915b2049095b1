/*
 * Turns the camera's state, pauses and gesture events into the words and symbols shown to the user
 * and written to the log. deriveStatus is the main path: it adjusts the camera inputs, lets
 * deriveCamera pick one status, and takes both the line and the symbol from that status before a
 * pause or a borrowed camera replaces the line. emojiTitle words a gesture for the user, logWord
 * for the log, whose lines are not translated.
 */
#include "app/status_text.h"

#include "ui/translation.h"

namespace gestly::app {

using ui::filled;
using ui::translated;
using Kind = LiveStatus::Camera::Kind;

namespace {
// The pose's raw value or the own gesture's name: the gesture's word in the log.
std::string logWord(const Gesture& gesture) {
  if (const auto* own = std::get_if<control::OwnFire>(&gesture)) return own->name;
  return std::string(recognition::rawValue(std::get<Pose>(gesture)));
}

// The emoji or symbol, then `gap`, then the title; an own gesture without a symbol is its name alone.
std::string emojiTitle(const Gesture& gesture, std::string_view gap) {
  std::string symbol;
  if (const auto* own = std::get_if<control::OwnFire>(&gesture)) {
    symbol = own->symbol;
  } else {
    symbol = recognition::emoji(std::get<Pose>(gesture));
  }
  if (symbol.empty()) return gestureTitle(gesture);
  return symbol + std::string(gap) + gestureTitle(gesture);
}
}  // namespace

control::OwnFire ownFire(const settings::OwnGestureSetting& own) {
  return {own.id, own.name, own.symbol};
}

Gesture gestureOf(const control::Fire& fire) {
  if (fire.own) return *fire.own;
  return fire.pose;
}

std::string gestureTitle(const Gesture& gesture) {
  if (const auto* own = std::get_if<control::OwnFire>(&gesture)) return own->name;
  return ui::poseTitle(std::get<Pose>(gesture));
}

std::string_view symbolName(Symbol symbol) {
  switch (symbol) {
    case Symbol::watching:
      return "gestly-watching";
    case Symbol::off:
      return "gestly-off";
    case Symbol::practice:
      return "gestly-practice";
    case Symbol::fired:
      return "gestly-fired";
    case Symbol::problem:
      return "gestly-problem";
  }
  // The switch has no default, so a compiler can warn about a Symbol without a name; only a value
  // outside the enum gets here.
  return "gestly-watching";
}

LiveStatus::Camera deriveCamera(const CameraInputs& in) {
  if (in.cameraDenied) return LiveStatus::Camera::denied();
  if (!in.watching) return LiveStatus::Camera::paused();
  if (!in.screenAwake) return LiveStatus::Camera::screenOff();
  switch (in.watcher.kind) {
    case camera::State::Kind::watching:
      return LiveStatus::Camera::watching(in.watcher.camera);
    case camera::State::Kind::noCamera:
      return LiveStatus::Camera::noCamera();
    case camera::State::Kind::off:
      // Off does not say why the watcher is idle, so the rules below work it out from what is
      // wanted.
      break;
  }
  // Something wants the camera and the watcher has not reported on it yet. This comes before
  // cameraMissing, so with the window visible the status is starting even if the last run found no
  // camera; with nothing wanting it, the same inputs give noCamera.
  if (in.anyEnabledPose || in.practice || in.windowVisible) return LiveStatus::Camera::starting();
  // Switching a gesture on would not help without a camera: that is the problem to name.
  if (in.cameraMissing) return LiveStatus::Camera::noCamera();
  return LiveStatus::Camera::noGestures();
}

std::string lastEventLine(const StatusInputs& in) {
  if (in.practice && !in.lastPractice.empty()) return in.lastPractice;
  if (!in.lastFire.empty()) return in.lastFire;
  // data() drops the length, which works only because kNoGestureYet views a whole literal, ending
  // in a null.
  return translated("StatusText", kNoGestureYet.data());
}

StatusTexts deriveStatus(const StatusInputs& in) {
  CameraInputs camera = in.camera;
  const bool heldBack = in.pause.has_value() || in.steppedAside;
  // Paused, or lent to another program, the camera shows as switched off.
  if (heldBack) camera.watching = false;
  StatusTexts out;
  out.camera = deriveCamera(camera);
  // Denied access outranks a pause in deriveCamera and keeps its own status here: with the pause
  // "Paused until 14:30" the camera stays denied and the symbol is problem, while the line reads
  // "Paused until 14:30".
  if (out.camera.kind() == Kind::paused) {
    // Why it is off: the window says which of the three it is.
    if (in.pause) {
      out.camera =
          LiveStatus::Camera::paused(QCoreApplication::translate("StatusText", "%1. The camera is off.")
                                         .arg(QString::fromStdString(*in.pause))
                                         .toStdString());
    } else if (in.steppedAside) {
      out.camera = LiveStatus::Camera::paused(
          QCoreApplication::translate(
              "StatusText", "Another program is using the camera. Gestly takes it back when it is free.")
              .toStdString());
    }
  }
  out.line = statusLine(out.camera, lastEventLine(in));
  // statusLine gives the last gesture event for a paused camera, so the reason is put in its
  // place. With watching merely switched off, neither branch applies and the last event stays.
  if (in.pause) {
    out.line = *in.pause;
  } else if (in.steppedAside) {
    out.line = translated("StatusText", "Camera in use by another program");
  }
  // in.practice decides the symbol and the last event, in.camera.practice only the camera status;
  // neither is copied to the other here, so the caller fills in both.
  out.symbol = statusSymbol(out.camera, in.practice);
  return out;
}

std::string statusLine(const LiveStatus::Camera& camera, const std::string& lastEvent) {
  switch (camera.kind()) {
    case Kind::noGestures:
      return translated("StatusText", "No gestures switched on");
    case Kind::noCamera:
      return translated("StatusText", "No camera found");
    case Kind::denied:
      return translated("StatusText", "No camera access");
    case Kind::watching:
    case Kind::paused:
    case Kind::screenOff:
    case Kind::starting:
      break;
  }
  return lastEvent;
}

Symbol statusSymbol(const LiveStatus::Camera& camera, bool practice) {
  switch (camera.kind()) {
    case Kind::paused:
    case Kind::noGestures:
      return Symbol::off;
    case Kind::denied:
    case Kind::noCamera:
      return Symbol::problem;
    case Kind::watching:
    case Kind::screenOff:
    case Kind::starting:
      break;
  }
  // Practice shows only for the kinds that break out above; a paused camera stays off and a denied
  // one a problem, practice or not.
  return practice ? Symbol::practice : Symbol::watching;
}

std::string sideSuffix(Side side) {
  if (side == Side::unknown) return {};
  // The separator is part of the suffix, so callers append it unchecked and an unknown side leaves
  // no stray dot.
  return " \u00B7 " + ui::sideText(side);
}

std::string sightText(const camera::Sight& sight, const settings::OwnGestureSetting* own) {
  if (sight.hands <= 0) return translated("StatusText", "No hand in view");
  std::optional<Gesture> gesture;
  // A built-in pose wins over own. One hand with no pose and a null own gets the text for an
  // unknown gesture.
  if (sight.pose) {
    gesture = *sight.pose;
  } else if (own != nullptr) {
    gesture = ownFire(*own);
  }
  if (!gesture) return translated("StatusText", "A hand, but no gesture Gestly knows");
  return filled(translated("StatusText", "Seeing %1"), emojiTitle(*gesture, " ") + sideSuffix(sight.side));
}

FireBranch chooseBranch(bool practice, bool test, bool watching, bool poseEnabled) {
  // A test runs whatever the other flags say, even in practice mode. Practice comes next and
  // ignores watching and poseEnabled, so a switched-off pose is still named there; outside both,
  // watching true with poseEnabled false gives nothing.
  if (test) return FireBranch::run;
  if (practice) return FireBranch::practice;
  return watching && poseEnabled ? FireBranch::run : FireBranch::nothing;
}

std::string practiceLogLine(const Gesture& gesture, Side side) {
  std::string text = "practice: ";
  text += logWord(gesture);
  text += ' ';
  text += recognition::sideWord(side);
  return text + " hand";
}

std::string practiceLabel(const Gesture& gesture, Side side) {
  return emojiTitle(gesture, "  ") + sideSuffix(side);
}

std::string practiceLastEvent(const Gesture& gesture, Side side) {
  return filled(translated("StatusText", "Practice: %1"), practiceLabel(gesture, side));
}

std::string runLogLine(const Gesture& gesture, bool test, std::string_view summary) {
  std::string text = logWord(gesture);
  // For an own gesture Wave with the summary Opened, a test gives "Wave (test): Opened".
  if (test) text += " (test)";
  text += ": ";
  text += summary;
  return text;
}

std::string failureLogLine(const Gesture& gesture, std::string_view message) {
  std::string text = logWord(gesture);
  text += " failed";
  if (message.empty()) return text;  // no dangling colon
  text += ": ";
  text += message;
  return text;
}

namespace {
// "held openPalm (Open Palm)" or "held Wave (own gesture)" followed by `what`. The title stays English:
// log lines are.
std::string heldLogLine(const Gesture& gesture, std::string_view what) {
  std::string text = "held ";
  text += logWord(gesture);
  text += " (";
  if (const auto* pose = std::get_if<Pose>(&gesture)) {
    text += recognition::title(*pose);
  } else {
    text += "own gesture";
  }
  text += ")";
  text += what;
  return text;
}
}  // namespace

std::string heldSwitchedOffLogLine(Pose pose) {
  return heldLogLine(pose, " but it is switched off");
}

std::string editingLogLine(const Gesture& gesture) {
  return heldLogLine(gesture, " while its action is being edited: not run");
}

std::string noActionLogLine(const Gesture& gesture) {
  return heldLogLine(gesture, " but it has no action");
}

std::string ownGoneLogLine(std::string_view id) {
  std::string text = "held ";
  text += id;
  return text + " but it no longer exists: not run";
}

std::string startedLogLine(std::string_view version, std::string_view startupChoice) {
  std::string text = "started Gestly";
  if (!version.empty()) {
    text += ' ';
    text += version;
  }
  // Without a newline find returns npos and substr takes the whole text; an empty choice stays
  // empty and adds no semicolon.
  const std::string_view keys = startupChoice.substr(0, startupChoice.find('\n'));
  if (!keys.empty()) {
    text += "; ";
    text += keys;
  }
  return text;
}

std::string successLastEvent(const Gesture& gesture, std::string_view time) {
  return filled(translated("StatusText", "Last: %1 at %2"), emojiTitle(gesture, " "), time);
}

std::string failureLastEvent(const Gesture& gesture, std::string_view time, std::string_view message) {
  return filled(translated("StatusText", "%1 at %2: %3"), emojiTitle(gesture, " "), time, message);
}

std::string successHudText(const Gesture& gesture) {
  return emojiTitle(gesture, "  ");
}

std::string failureHudText(const Gesture& gesture, std::string_view message) {
  std::string text = emojiTitle(gesture, "  ") + ": ";
  text += message;
  return text;
}

std::string fireMenuLine(const control::Fire& fire, std::string_view time) {
  std::string line(time);
  line += "  ";
  line += emojiTitle(gestureOf(fire), " ");
  // With an unknown side this adds nothing, giving "14:02  ✋ Open Palm: Opened".
  line += sideSuffix(fire.side);
  line += ": ";
  return line + fire.result;
}

}  // namespace gestly::app
