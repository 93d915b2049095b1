// The on-screen panel: one short line of text near the top centre of the main screen that slides and
// fades in, stays a little over a second, then fades out.
//
// One instance, owned by Program and created after the Qt application. Main thread only:
// show returns at once and the animation runs on the main queue it is given. The panel never takes focus,
// lets clicks through to the windows underneath, stays above everything (full-screen windows included) and
// shows on every desktop. Its timing and the rule that the newest show wins live in HudTimeline.
//
// The panel is a window of its own on X11. Where windows cannot keep out of focus (Wayland), the platform
// area hands the HUD another HudSurface (a layer-shell surface or a desktop notification); those paint
// with HudLook so every surface looks alike.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dispatch/clock.h"
#include "dispatch/queue.h"

class QFont;
class QPainter;
class QRectF;
class QString;
class QWidget;

namespace gestly::feedback {

class HudTimeline;
class HudPanel;
class HudSurface;

// How the panel looks, for every surface that draws it. Main thread (fonts need the Qt application).
struct HudLook {
  static QFont font();
  // The label's natural width for the text, without the side padding.
  static double textWidth(const QString& text);
  // The rounded dark background filling `rect`.
  static void paintBackground(QPainter& painter, const QRectF& rect);
  // Background and the text centred in it, as the window shows them.
  static void paint(QPainter& painter, const QRectF& rect, const QString& text);
};

class HUD {
 public:
  // The queue and clock are borrowed and must outlive the HUD. `reduceMotion` is asked at every show,
  // `composited` (whether translucent windows are drawn translucent) each time the window appears.
  HUD(dispatch::Queue& mainQueue, const dispatch::Clock& clock, std::function<bool()> reduceMotion,
      std::function<bool()> composited);
  // Drives `surface` instead of a window of its own; a null surface means the window.
  HUD(dispatch::Queue& mainQueue, const dispatch::Clock& clock, std::unique_ptr<HudSurface> surface,
      std::function<bool()> reduceMotion, std::function<bool()> composited);
  ~HUD();
  HUD(const HUD&) = delete;
  HUD& operator=(const HUD&) = delete;

  void show(const std::string& text);

  // The panel window, for tests and tools that look at it. Only when the HUD draws its own window.
  [[nodiscard]] QWidget& panel();
  // How many shows reached the screen.
  [[nodiscard]] std::int64_t showing() const;

 private:
  std::unique_ptr<HudPanel> panel_;
  std::unique_ptr<HudSurface> surface_;
  std::unique_ptr<HudTimeline> timeline_;
};

}  // namespace gestly::feedback
