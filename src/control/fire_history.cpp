/*
 * Keeps a short in-memory list of fired gestures and builds the words that describe them.
 * resultText gives the outcome of a run as text, and menuLine joins a stored outcome with time,
 * pose and hand.
 */
#include "control/fire_history.h"

#include <utility>

namespace gestly::control {

std::string resultText(settings::ActionKind kind, const std::optional<std::string>& failure) {
  // A failure outranks the action kind.
  if (failure) return "failed: " + *failure;
  switch (kind) {
    case settings::ActionKind::url:
      return "opened";
    case settings::ActionKind::command:
      return "exit 0";  // the runner reports any other exit status as a failure
    case settings::ActionKind::key:
      return "sent";
  }
  return "done";
}

std::string_view handWord(std::optional<bool> left) {
  if (!left) return "unknown";
  return *left ? "left" : "right";
}

std::string menuLine(const Fire& fire, const std::function<std::string(std::int64_t)>& shortTime) {
  std::string line = shortTime(fire.time);
  line += "  ";
  line += recognition::emoji(fire.pose);
  line += ' ';
  line += recognition::title(fire.pose);
  // An unknown hand is left out, so handWord's "unknown" never reaches a menu line.
  if (fire.left) {
    line += " \u00B7 ";
    line += handWord(fire.left);
    line += " hand";
  }
  line += ": ";
  line += fire.result;
  return line;
}

void FireHistory::record(Fire fire) {
  // Adding at the front makes the back the oldest, which the trimming relies on.
  fires_.push_front(std::move(fire));
  while (fires_.size() > kCapacity) fires_.pop_back();
}

}  // namespace gestly::control
