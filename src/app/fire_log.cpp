#include "app/fire_log.h"

#include <utility>
#include <vector>

#include "app/status_text.h"
#include "ui/settings_model.h"
#include "ui/translation.h"

namespace gestly::app {

FireLog::FireLog(TrayView& tray, const dispatch::Clock& wall, const ControlParts& control)
    : tray_(tray), wall_(wall), control_(control) {}

void FireLog::named(const Gesture& gesture, recognition::Side side) {
  record(gesture, side, std::string(control::kNamedResult));
}

void FireLog::ran(const Gesture& gesture, recognition::Side side, settings::ActionKind kind,
                  const std::optional<std::string>& failure) {
  record(gesture, side, control::resultText(kind, failure));
  if (failure && control_.notifier != nullptr) {
    control_.notifier->notify(
        ui::filled(ui::translated("StatusText", "Gestly: %1 failed"), gestureTitle(gesture)),
        ui::plainFailure(*failure));
  }
}

void FireLog::record(const Gesture& gesture, recognition::Side side, std::string result) {
  control::Fire fire;
  fire.time = static_cast<std::int64_t>(wall_.now());
  if (const auto* pose = std::get_if<recognition::Pose>(&gesture)) {
    fire.pose = *pose;
  } else {
    fire.own = std::get<control::OwnFire>(gesture);
  }
  fire.side = side;
  fire.result = std::move(result);
  history_.record(fire);
  std::vector<std::string> lines;
  for (control::Fire each : history_.fires()) {
    // The bus keeps the short result word; the menu says it in plain words.
    each.result = ui::plainResult(each.result);
    lines.push_back(fireMenuLine(each, timeText(control_, each.time)));
  }
  tray_.setRecentFires(lines);
  fired.notify(fire);
}

}  // namespace gestly::app
