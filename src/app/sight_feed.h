// What the camera sees, handed to the own-gesture recorder as it takes it (ui::HandFeed): the hand and the
// analysed frame's aspect of every sight. The watcher reports sights only when asked, so while anyone is
// subscribed the shell asks it to (CameraPolicy.recording); `changed` tells the shell when the first
// subscriber has come and when the last has gone.
//
// Program owns the one SightFeed, lends it to AppDelegate (which connects `changed` and passes each sight to
// `show`) and hands `feed()` to the settings window. Main thread only: subscribing, ending a subscription
// and `show`. A feed or a subscription may outlive the SightFeed; it then does nothing.
#pragma once

#include <memory>

#include "camera/camera_types.h"
#include "dispatch/signal.h"
#include "ui/own_gesture_recording.h"

namespace gestly::app {

class SightFeed {
 public:
  SightFeed();
  SightFeed(const SightFeed&) = delete;
  SightFeed& operator=(const SightFeed&) = delete;

  // Subscribing hands each later sight's hand to the function given, until the subscription ends.
  [[nodiscard]] ui::HandFeed feed();
  // One sight of the watcher's.
  void show(const camera::Sight& sight);
  // Someone takes the sights.
  [[nodiscard]] bool wanted() const;

  dispatch::Signal<> changed;

 private:
  struct State;
  std::shared_ptr<State> state_;  // the feeds and subscriptions hold it weakly
};

}  // namespace gestly::app
