// The last few gestures that fired, newest first, for the status menu and for scripts asking over D-Bus.
//
// Plain values in memory; nothing is saved. Owned by the shell and used on the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "recognition/pose.h"
#include "recognition/side.h"
#include "settings/settings.h"

namespace gestly::control {

// One of the user's own gestures as a fire names it: its settings id, and its name and symbol as they were
// when it fired, so the history still names it after a rename or once it is deleted.
struct OwnFire {
  std::string id;
  std::string name;
  std::string symbol;

  friend bool operator==(const OwnFire&, const OwnFire&) = default;
};

struct Fire {
  std::int64_t time = 0;                                 // wall clock, seconds since the Unix epoch
  recognition::Pose pose = recognition::Pose::openPalm;  // means nothing when `own` is set
  recognition::Side side = recognition::Side::unknown;
  std::string result;               // "opened", "exit 0", "sent", "named", or "failed: " and the reason
  std::optional<OwnFire> own = {};  // set for an own gesture

  friend bool operator==(const Fire&, const Fire&) = default;
};

// The fired gesture as the bus and `gestly --status` name it: the pose's raw value, or the own gesture's
// name. Scripts match the five raw values, so those never change.
std::string gestureWord(const Fire& fire);

// The result word of one run: the failure message when there is one, else what the action kind did.
std::string resultText(settings::ActionKind kind, const std::optional<std::string>& failure);
// The result of a gesture only named in practice mode.
inline constexpr std::string_view kNamedResult = "named";

class FireHistory {
 public:
  static constexpr std::size_t kCapacity = 5;

  // Adds the newest fire; the oldest goes once there are more than kCapacity.
  void record(Fire fire);
  // Newest first.
  [[nodiscard]] const std::deque<Fire>& fires() const { return fires_; }

 private:
  std::deque<Fire> fires_;
};

}  // namespace gestly::control
