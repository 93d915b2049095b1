#include "app/camera_policy.h"

#include <set>

namespace gestly::app {

camera::WatchRequest watchRequest(const settings::Settings& settings, const CameraPolicy& policy) {
  camera::WatchRequest request;
  if (policy.practice) {
    request.poses = std::set<Pose>(recognition::allPoses.begin(), recognition::allPoses.end());
  } else {
    request.poses = settings.enabledPoses();
  }
  // An open window keeps the camera running with no gesture on, so that it can show what the camera sees.
  request.wanted = settings.watching && policy.screenAwake && !policy.cameraDenied && !policy.suspended &&
                   (policy.windowVisible || !request.poses.empty());
  request.cameraID = settings.cameraID;
  request.holdTime = settings.holdTime;
  request.reportSight = policy.windowVisible;
  return request;
}

CameraInputs cameraInputs(const settings::Settings& settings, const CameraPolicy& policy,
                          const camera::State& watcher, bool cameraMissing) {
  CameraInputs in;
  in.cameraDenied = policy.cameraDenied;
  in.watching = settings.watching;
  in.screenAwake = policy.screenAwake;
  in.watcher = watcher;
  in.anyEnabledPose = !settings.enabledPoses().empty();
  in.cameraMissing = cameraMissing;
  // Practice and the window count only when no gesture is on.
  if (!in.anyEnabledPose) {
    in.practice = policy.practice;
    in.windowVisible = policy.windowVisible;
  }
  return in;
}

}  // namespace gestly::app
