#include "app/status_text.h"

#include "ui/translation.h"

namespace gestly::app {

using ui::filled;
using ui::translated;
using Kind = LiveStatus::Camera::Kind;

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
      break;
  }
  if (in.anyEnabledPose || in.practice || in.windowVisible) return LiveStatus::Camera::starting();
  // Switching a gesture on would not help without a camera: that is the problem to name.
  if (in.cameraMissing) return LiveStatus::Camera::noCamera();
  return LiveStatus::Camera::noGestures();
}

std::string lastEventLine(const StatusInputs& in) {
  if (in.practice && !in.lastPractice.empty()) return in.lastPractice;
  if (!in.lastFire.empty()) return in.lastFire;
  return translated("StatusText", kNoGestureYet.data());
}

StatusTexts deriveStatus(const StatusInputs& in) {
  CameraInputs camera = in.camera;
  const bool heldBack = in.pause.has_value() || in.steppedAside;
  // Paused, or lent to another program, the camera shows as switched off.
  if (heldBack) camera.watching = false;
  StatusTexts out;
  out.camera = deriveCamera(camera);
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
  if (in.pause) {
    out.line = *in.pause;
  } else if (in.steppedAside) {
    out.line = translated("StatusText", "Camera in use by another program");
  }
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
  return practice ? Symbol::practice : Symbol::watching;
}

std::string sideSuffix(Side side) {
  if (side == Side::unknown) return {};
  return " \u00B7 " + ui::sideText(side);
}

std::string sightText(const camera::Sight& sight) {
  if (sight.hands <= 0) return translated("StatusText", "No hand in view");
  if (!sight.pose) return translated("StatusText", "A hand, but no gesture Gestly knows");
  std::string gesture(recognition::emoji(*sight.pose));
  gesture += ' ';
  gesture += ui::poseTitle(*sight.pose);
  return filled(translated("StatusText", "Seeing %1"), gesture + sideSuffix(sight.side));
}

FireBranch chooseBranch(bool practice, bool test, bool watching, bool poseEnabled) {
  if (test) return FireBranch::run;
  if (practice) return FireBranch::practice;
  return watching && poseEnabled ? FireBranch::run : FireBranch::nothing;
}

std::string practiceLogLine(Pose pose, Side side) {
  std::string text = "practice: ";
  text += recognition::rawValue(pose);
  text += ' ';
  text += recognition::sideWord(side);
  return text + " hand";
}

std::string practiceLabel(Pose pose, Side side) {
  std::string text(recognition::emoji(pose));
  text += "  ";
  text += ui::poseTitle(pose);
  return text + sideSuffix(side);
}

std::string practiceLastEvent(Pose pose, Side side) {
  return filled(translated("StatusText", "Practice: %1"), practiceLabel(pose, side));
}

std::string runLogLine(Pose pose, bool test, std::string_view summary) {
  std::string text(recognition::rawValue(pose));
  if (test) text += " (test)";
  text += ": ";
  text += summary;
  return text;
}

std::string failureLogLine(Pose pose, std::string_view message) {
  std::string text(recognition::rawValue(pose));
  text += " failed";
  if (message.empty()) return text;  // no dangling colon
  text += ": ";
  text += message;
  return text;
}

namespace {
// "held openPalm (Open Palm)" followed by `what`.
std::string heldLogLine(Pose pose, std::string_view what) {
  std::string text = "held ";
  text += recognition::rawValue(pose);
  text += " (";
  text += recognition::title(pose);
  text += ")";
  text += what;
  return text;
}
}  // namespace

std::string heldSwitchedOffLogLine(Pose pose) {
  return heldLogLine(pose, " but it is switched off");
}

std::string editingLogLine(Pose pose) {
  return heldLogLine(pose, " while its action is being edited: not run");
}

std::string noActionLogLine(Pose pose) {
  return heldLogLine(pose, " but it has no action");
}

std::string startedLogLine(std::string_view version, std::string_view startupChoice) {
  std::string text = "started Gestly";
  if (!version.empty()) {
    text += ' ';
    text += version;
  }
  const std::string_view keys = startupChoice.substr(0, startupChoice.find('\n'));
  if (!keys.empty()) {
    text += "; ";
    text += keys;
  }
  return text;
}

namespace {
std::string emojiTitle(Pose pose, std::string_view gap) {
  std::string text(recognition::emoji(pose));
  text += gap;
  text += ui::poseTitle(pose);
  return text;
}
}  // namespace

std::string successLastEvent(Pose pose, std::string_view time) {
  return filled(translated("StatusText", "Last: %1 at %2"), emojiTitle(pose, " "), time);
}

std::string failureLastEvent(Pose pose, std::string_view time, std::string_view message) {
  return filled(translated("StatusText", "%1 at %2: %3"), emojiTitle(pose, " "), time, message);
}

std::string successHudText(Pose pose) {
  return emojiTitle(pose, "  ");
}

std::string failureHudText(Pose pose, std::string_view message) {
  std::string text = emojiTitle(pose, "  ") + ": ";
  text += message;
  return text;
}

std::string fireMenuLine(const control::Fire& fire, std::string_view time) {
  std::string line(time);
  line += "  ";
  line += emojiTitle(fire.pose, " ");
  line += sideSuffix(fire.side);
  line += ": ";
  return line + fire.result;
}

}  // namespace gestly::app
