// The one rule for whether the camera runs and what it watches for, and the camera inputs of the status
// texts for the same moment. Pure functions of plain values: AppDelegate gathers the values (the settings,
// practice mode, the window, the permission, the suspensions) and hands the watcher the request. Any thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/status_text.h"
#include "camera/camera_types.h"
#include "settings/settings.h"

namespace gestly::app {

// Everything besides the settings that decides whether the camera is wanted.
struct CameraPolicy {
  bool practice = false;       // LiveStatus.practice: every pose may fire
  bool windowVisible = false;  // the settings window is on screen: sights are reported
  bool cameraDenied = false;   // the camera permission was refused
  bool screenAwake = true;     // nobody can look at the screen otherwise
  bool suspended = false;      // a pause, or another program using the camera
  bool recording = false;      // an own gesture's recorder takes the hand from each sight
  friend bool operator==(const CameraPolicy&, const CameraPolicy&) = default;
};

// The matcher form of each own gesture, worked out again only when its templates change: the camera rule
// runs at every change of the settings (each keystroke in an action's field), and working a gesture out
// from its templates takes about a millisecond (bench/app/request_bench). Owned by the delegate.
class OwnGestureForms {
 public:
  // The form of `own`, kept from an earlier call while its templates are the same.
  recognition::OwnGesture of(const settings::OwnGestureSetting& own);
  // Forgets every gesture `settings` no longer holds.
  void keepOnly(const settings::Settings& settings);

 private:
  struct Form {
    std::vector<settings::OwnTemplate> templates;
    recognition::OwnGesture gesture;
  };
  std::map<std::string, Form, std::less<>> forms_;
};

// Wanted exactly when watching is on, the screen is awake, the camera allowed, nothing suspends it, and
// some gesture may fire or the window or the recorder shows what the camera sees. The own gestures that may
// fire are those switched on that have been recorded; practice names every recorded one, as it does the five.
// `forms`, when given, keeps the own gestures' forms between calls.
camera::WatchRequest watchRequest(const settings::Settings& settings, const CameraPolicy& policy,
                                  OwnGestureForms* forms = nullptr);

// Whether any own gesture may fire outside practice: switched on and recorded.
bool anyEnabledOwnGesture(const settings::Settings& settings);

// The camera status's inputs: `watcher` is the watcher's last report, `cameraMissing` whether its last run
// found no camera.
CameraInputs cameraInputs(const settings::Settings& settings, const CameraPolicy& policy,
                          const camera::State& watcher, bool cameraMissing);

}  // namespace gestly::app
