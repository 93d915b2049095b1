#include "app/camera_policy.h"

#include <algorithm>
#include <set>

namespace gestly::app {

recognition::OwnGesture OwnGestureForms::of(const settings::OwnGestureSetting& own) {
  const auto found = forms_.find(own.id);
  if (found != forms_.end() && found->second.templates == own.templates) return found->second.gesture;
  recognition::OwnGesture gesture = own.gesture();
  forms_.insert_or_assign(own.id, Form{own.templates, gesture});
  return gesture;
}

void OwnGestureForms::keepOnly(const settings::Settings& settings) {
  std::erase_if(forms_, [&](const auto& entry) { return settings.ownGesture(entry.first) == nullptr; });
}

camera::WatchRequest watchRequest(const settings::Settings& settings, const CameraPolicy& policy,
                                  OwnGestureForms* forms) {
  camera::WatchRequest request;
  if (policy.practice) {
    request.poses = std::set<Pose>(recognition::allPoses.begin(), recognition::allPoses.end());
  } else {
    request.poses = settings.enabledPoses();
  }
  for (const settings::OwnGestureSetting& own : settings.ownGestures) {
    // Without templates it can match nothing.
    if (own.templates.empty() || !(own.enabled || policy.practice)) continue;
    request.ownGestures.push_back({own.id, forms != nullptr ? forms->of(own) : own.gesture()});
  }
  if (forms != nullptr) forms->keepOnly(settings);
  const bool showsSights = policy.windowVisible || policy.recording;
  // An open window keeps the camera running with no gesture on, so that it can show what the camera sees.
  request.wanted = settings.watching && policy.screenAwake && !policy.cameraDenied && !policy.suspended &&
                   (showsSights || !request.poses.empty() || !request.ownGestures.empty());
  request.cameraID = settings.cameraID;
  request.holdTime = settings.holdTime;
  request.reportSight = showsSights;
  return request;
}

bool anyEnabledOwnGesture(const settings::Settings& settings) {
  return std::any_of(
      settings.ownGestures.begin(), settings.ownGestures.end(),
      [](const settings::OwnGestureSetting& own) { return own.enabled && !own.templates.empty(); });
}

CameraInputs cameraInputs(const settings::Settings& settings, const CameraPolicy& policy,
                          const camera::State& watcher, bool cameraMissing) {
  CameraInputs in;
  in.cameraDenied = policy.cameraDenied;
  in.watching = settings.watching;
  in.screenAwake = policy.screenAwake;
  in.watcher = watcher;
  in.anyEnabledPose = !settings.enabledPoses().empty() || anyEnabledOwnGesture(settings);
  in.cameraMissing = cameraMissing;
  // Practice and the window count only when no gesture is on.
  if (!in.anyEnabledPose) {
    in.practice = policy.practice;
    in.windowVisible = policy.windowVisible || policy.recording;
  }
  return in;
}

}  // namespace gestly::app
