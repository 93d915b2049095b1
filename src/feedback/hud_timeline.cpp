/*
 * Computes the frames of a show and hands them to the surface. State::show presents the first
 * frame itself, then queues a chain of fade-in steps and one delayed task that starts the
 * fade-out, whose last step withdraws the panel. Queued tasks hold State weakly and compare their
 * generation with `showing`, so those left over from a replaced show or a destroyed timeline do
 * nothing.
 */
#include "feedback/hud_timeline.h"

#include <algorithm>
#include <cmath>

namespace gestly::feedback {
namespace {

// One coordinate of the curve at parameter s; the end points are fixed at 0 and 1, so the first
// term drops out.
double bezier(double p1, double p2, double s) {
  const double u = 1 - s;
  return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
}

double bezierSlope(double p1, double p2, double s) {
  const double u = 1 - s;
  return 3 * u * u * p1 + 6 * u * s * (p2 - p1) + 3 * s * s * (1 - p2);
}

double mix(double from, double to, double p) {
  return from + (to - from) * p;
}

Rect mix(const Rect& from, const Rect& to, double p) {
  return {mix(from.x, to.x, p), mix(from.y, to.y, p), mix(from.width, to.width, p),
          mix(from.height, to.height, p)};
}

Rect raised(Rect frame, double by) {
  frame.y -= by;
  return frame;
}

}  // namespace

// Solves x(s) = t, then returns y(s). For fadeInCurve, t = 0.3125 gives s = 0.5 and progress
// 0.8375.
double TimingCurve::operator()(double t) const {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // x(s) is monotonic for control points inside [0, 1]: Newton steps, with bisection when the slope is
  // too flat to trust.
  double s = t;
  for (int i = 0; i < 8; ++i) {
    const double error = bezier(x1, x2, s) - t;
    if (std::abs(error) < 1e-7) return bezier(y1, y2, s);
    const double slope = bezierSlope(x1, x2, s);
    if (std::abs(slope) < 1e-6) break;
    s = std::clamp(s - error / slope, 0.0, 1.0);
  }
  // The bracket starts over at the whole range, since an abandoned Newton run leaves no bounds to
  // reuse.
  double lo = 0;
  double hi = 1;
  s = t;
  for (int i = 0; i < 60; ++i) {
    const double x = bezier(x1, x2, s);
    if (std::abs(x - t) < 1e-9) break;
    (x < t ? lo : hi) = s;
    s = (lo + hi) / 2;
  }
  return bezier(y1, y2, s);
}

struct HudTimeline::State : std::enable_shared_from_this<HudTimeline::State> {
  dispatch::Queue& queue;
  const dispatch::Clock& clock;
  HudSurface& surface;
  std::function<bool()> reduceMotion;
  std::int64_t showing = 0;

  State(dispatch::Queue& q, const dispatch::Clock& c, HudSurface& s, std::function<bool()> r)
      : queue(q), clock(c), surface(s), reduceMotion(std::move(r)) {}

  struct Fade {
    std::int64_t generation;
    double begin;
    double duration;
    TimingCurve curve;
    Rect fromFrame, toFrame;
    double fromAlpha, toAlpha;
    std::function<void()> done;
  };

  // One animation step; schedules the next until the fade's time is up. A newer show ends it silently.
  void step(const Fade& fade) {
    if (showing != fade.generation) return;
    // Progress follows the clock, not a step count: a late step jumps ahead, and the clamp makes
    // the last one land exactly on the end frame.
    const double t = std::clamp((clock.now() - fade.begin) / fade.duration, 0.0, 1.0);
    const double p = fade.curve(t);
    surface.present(mix(fade.fromFrame, fade.toFrame, p), mix(fade.fromAlpha, fade.toAlpha, p));
    if (t >= 1) {
      if (fade.done) fade.done();
      return;
    }
    queue.asyncAfter(HudTiming::frameInterval, [weak = weak_from_this(), fade] {
      if (auto self = weak.lock()) self->step(fade);
    });
  }

  void startFade(Fade fade) {
    queue.asyncAfter(HudTiming::frameInterval, [weak = weak_from_this(), fade = std::move(fade)] {
      if (auto self = weak.lock()) self->step(fade);
    });
  }

  void show(const std::string& text) {
    const std::optional<Rect> area = surface.screenArea();
    // Leaves before the counter is bumped, so an earlier show carries on undisturbed.
    if (!area) return;
    const double width = surface.setText(text) + 2 * HudTiming::sidePadding;
    // On a 1920 wide area at the origin, a 100 wide label gives width 136, x = 960 - 68 = 892 and
    // y = 14.
    const Rect final{area->x + area->width / 2 - width / 2, area->y + HudTiming::topMargin, width,
                     HudTiming::panelHeight};
    const double offset = reduceMotion && reduceMotion() ? 0.0 : HudTiming::startOffset;
    // From here on, pending steps and hides of earlier shows are stale.
    const std::int64_t generation = ++showing;
    const double begin = clock.now();

    const Rect start = raised(final, offset);
    surface.present(start, 0);
    startFade({generation, begin, HudTiming::fadeIn, fadeInCurve, start, final, 0, 1, nullptr});

    // The fade-in ends at 0.22 s, so the panel stands fully opaque for about 1.08 s.
    queue.asyncAfter(HudTiming::fadeOutAt, [weak = weak_from_this(), generation, final, offset] {
      auto self = weak.lock();
      if (!self || self->showing != generation) return;
      // Captures the weak pointer, because a strong one stored in the queued fade would keep State
      // alive past its timeline.
      auto hide = [weak, generation] {
        auto owner = weak.lock();
        if (owner && owner->showing == generation) owner->surface.withdraw();
      };
      // Rises by 0.6 * 10 = 6, or not at all when motion is reduced.
      self->startFade({generation, self->clock.now(), HudTiming::fadeOut, easeInEaseOut, final,
                       raised(final, HudTiming::exitShare * offset), 1, 0, hide});
    });
  }
};

HudTimeline::HudTimeline(dispatch::Queue& mainQueue, const dispatch::Clock& clock, HudSurface& surface,
                         std::function<bool()> reduceMotion)
    : state_(std::make_shared<State>(mainQueue, clock, surface, std::move(reduceMotion))) {}

HudTimeline::~HudTimeline() = default;

void HudTimeline::show(const std::string& text) {
  state_->show(text);
}

std::int64_t HudTimeline::showing() const {
  return state_->showing;
}

}  // namespace gestly::feedback
