/*
 * Words a fired gesture and its outcome as text, and keeps recent fires in a bounded deque.
 */
#include "control/fire_history.h"

#include <utility>

namespace gestly::control {

std::string resultText(settings::ActionKind kind, const std::optional<std::string>& failure) {
  if (failure) return "failed: " + *failure;
  switch (kind) {
    case settings::ActionKind::url:
      return "opened";
    case settings::ActionKind::command:
      return "exit 0";  // the runner reports any other exit status as a failure
    case settings::ActionKind::key:
      return "sent";
  }
  // Reached only by a kind that matches no case above.
  return "done";
}

std::string gestureWord(const Fire& fire) {
  if (fire.own) return fire.own->name;
  return std::string(recognition::rawValue(fire.pose));
}

void FireHistory::record(Fire fire) {
  // With five stored, a sixth goes in front and the back one is dropped.
  fires_.push_front(std::move(fire));
  while (fires_.size() > kCapacity) fires_.pop_back();
}

}  // namespace gestly::control
