// The on-screen panel: one short line of text near the top centre of the main screen that slides and
// fades in, stays a little over a second, then fades out.
//
// One instance, owned by Program and created after the Qt application. Main thread only:
// show returns at once and the animation runs on the main queue it is given. The panel never takes focus,
// lets clicks through to the windows underneath, stays above everything (full-screen windows included) and
// shows on every desktop. Its timing and the rule that the newest show wins live in HudTimeline.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dispatch/clock.h"
#include "dispatch/queue.h"

class QWidget;

namespace gestly::feedback {

class HudTimeline;
class HudPanel;

class HUD {
 public:
  // The queue and clock are borrowed and must outlive the HUD. `reduceMotion` is asked at every show,
  // `composited` (whether translucent windows are drawn translucent) each time the panel appears.
  HUD(dispatch::Queue& mainQueue, const dispatch::Clock& clock, std::function<bool()> reduceMotion,
      std::function<bool()> composited);
  ~HUD();
  HUD(const HUD&) = delete;
  HUD& operator=(const HUD&) = delete;

  void show(std::string text);

  // The panel window, for tests and tools that look at it.
  [[nodiscard]] QWidget& panel();
  // How many shows reached the screen.
  [[nodiscard]] std::int64_t showing() const;

 private:
  std::unique_ptr<HudPanel> panel_;
  std::unique_ptr<HudTimeline> timeline_;
};

}  // namespace gestly::feedback
