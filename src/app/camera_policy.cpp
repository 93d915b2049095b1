#include "app/camera_policy.h"

#include <algorithm>
#include <set>

namespace gestly::app {

camera::WatchRequest watchRequest(const settings::Settings& settings, const CameraPolicy& policy) {
  camera::WatchRequest request;
  if (policy.practice) {
    request.poses = std::set<Pose>(recognition::allPoses.begin(), recognition::allPoses.end());
  } else {
    request.poses = settings.enabledPoses();
  }
  for (const settings::OwnGestureSetting& own : settings.ownGestures) {
    // Without templates it can match nothing.
    if (own.templates.empty() || !(own.enabled || policy.practice)) continue;
    request.ownGestures.push_back({own.id, own.gesture()});
  }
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
