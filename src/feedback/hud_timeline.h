// The HUD's timing: where the panel stands and how opaque it is at each moment of a show, and which show
// owns the panel.
//
// Toolkit-free so it can be driven by a hand-stepped queue and clock. The HUD owns one HudTimeline and
// hands it a HudSurface (the real window). Everything runs on the main queue it is given: show, the
// animation steps (one every frame interval while a fade runs) and the delayed fade-out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dispatch/clock.h"
#include "dispatch/queue.h"

namespace gestly::feedback {

// Screen rectangle in the toolkit's coordinates: y grows downward, so "up" is a smaller y.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;
};

// A cubic Bézier timing curve from (0, 0) to (1, 1) with two control points, as animation toolkits use.
struct TimingCurve {
  double x1, y1, x2, y2;
  // Progress of the animated value at time fraction t in [0, 1].
  [[nodiscard]] double operator()(double t) const;
};

inline constexpr TimingCurve fadeInCurve{0.2, 0.9, 0.3, 1.0};
inline constexpr TimingCurve easeInEaseOut{0.42, 0.0, 0.58, 1.0};

// What the timeline drives: the panel window, or a recording fake in tests.
class HudSurface {
 public:
  virtual ~HudSurface() = default;
  // The usable area of the main screen (without panels and docks); nullopt when there is no screen.
  virtual std::optional<Rect> screenArea() = 0;
  // Puts the text in the label and returns the label's natural width for it.
  virtual double setText(const std::string& text) = 0;
  // Places the panel, sets its opacity, brings it to the front without focus if hidden, and repaints.
  virtual void present(const Rect& frame, double alpha) = 0;
  // Hides the panel.
  virtual void withdraw() = 0;
};

struct HudTiming {
  static constexpr double panelHeight = 40;
  static constexpr double sidePadding = 18;  // on each side of the label
  static constexpr double topMargin = 14;    // from the top of the screen area to the panel's top
  static constexpr double startOffset = 10;  // the panel slides down this far while fading in
  static constexpr double exitShare = 0.6;   // of startOffset, moved up while fading out
  static constexpr double fadeIn = 0.22;
  static constexpr double fadeOutAt = 1.3;  // from the start of the show
  static constexpr double fadeOut = 0.7;
  static constexpr double frameInterval = 1.0 / 60.0;
};

class HudTimeline {
 public:
  // The queue, clock and surface are borrowed and must outlive the timeline. `reduceMotion` is asked at
  // every show.
  HudTimeline(dispatch::Queue& mainQueue, const dispatch::Clock& clock, HudSurface& surface,
              std::function<bool()> reduceMotion);
  ~HudTimeline();
  HudTimeline(const HudTimeline&) = delete;
  HudTimeline& operator=(const HudTimeline&) = delete;

  // Shows the text at once, taking the panel over from any earlier show.
  void show(const std::string& text);

  // Generation counter: bumped by every show that reaches the screen; only the newest show may hide.
  [[nodiscard]] std::int64_t showing() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace gestly::feedback
