/*
 * Drives a HudTimeline on a hand-stepped clock and checks the frames, opacity and hide times it
 * asks of its panel. A manual queue runs the timeline's timers as a test advances it, while a
 * recording surface stamps each request with the same clock, so timing is checked without real
 * waiting. The timeline tests follow one pattern: show a text, advance to a chosen moment, then
 * inspect what was recorded. Two easing curves are checked on their own, without the fixture.
 */
#include "feedback/hud_timeline.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dispatch/manual_queue.h"

namespace gestly::feedback {
namespace {

// Records what the timeline asks of the panel, stamped with the hand-stepped clock.
class RecordingSurface final : public HudSurface {
 public:
  explicit RecordingSurface(const dispatch::Clock& clock) : clock_(clock) {}

  struct Frame {
    double time;
    Rect frame;
    double alpha;
  };

  std::optional<Rect> screen = Rect{0, 30, 1280, 770};  // a 30-pixel top bar
  double charWidth = 10;
  std::string text;
  std::vector<Frame> frames;
  std::vector<double> hidden;

  std::optional<Rect> screenArea() override { return screen; }
  // Width grows with bytes, not glyphs, so a multi-byte character counts several times; expected
  // widths must come from the string's size().
  double setText(const std::string& value) override {
    text = value;
    return charWidth * double(value.size());
  }
  void present(const Rect& frame, double alpha) override { frames.push_back({clock_.now(), frame, alpha}); }
  void withdraw() override { hidden.push_back(clock_.now()); }

  // Needs at least one recorded frame, since back() on an empty vector is undefined.
  [[nodiscard]] const Frame& last() const { return frames.back(); }
  // The comparison is strict: a withdraw stamped at the same time as the last frame counts as
  // hidden.
  [[nodiscard]] bool visible() const {
    return !frames.empty() && (hidden.empty() || hidden.back() < last().time);
  }

 private:
  const dispatch::Clock& clock_;
};

class HudTimelineTest : public ::testing::Test {
 protected:
  dispatch::ManualClock clock{100.0};
  dispatch::ManualQueue queue{clock};
  RecordingSurface surface{clock};
  bool reduce = false;
  // Declared last because it is built from the members above, and so it is also destroyed before
  // them. The lambda reads `reduce` when called, so a test can set the flag after construction.
  HudTimeline timeline{queue, clock, surface, [this] { return reduce; }};

  // The final frame of a show of `chars` characters on the recording surface's screen.
  [[nodiscard]] Rect finalFrame(std::size_t chars) const {
    // Ten characters give 10 * 10 + 36 = 136 wide, so x is 640 - 68 = 572, centred on the
    // 1280-wide screen.
    const double width = double(chars) * surface.charWidth + 36;
    return {640 - width / 2, 30 + 14, width, 40};
  }

  // `t` counts seconds from the clock's start at 100, not from the previous step: at clock 100.5,
  // advanceTo(1.75) steps 1.25. Calls within a test must use rising times.
  void advanceTo(double t) { queue.advance(100.0 + t - clock.now()); }
};

constexpr double pixel = 1e-9;

TEST(TimingCurve, HitsItsEndsAndFollowsItsControlPoints) {
  EXPECT_EQ(fadeInCurve(0), 0);
  EXPECT_EQ(fadeInCurve(1), 1);
  // The fade-in curve rushes early and settles: most of the way there by a third of the time.
  EXPECT_GT(fadeInCurve(1.0 / 3), 0.85);
  EXPECT_NEAR(easeInEaseOut(0.5), 0.5, 1e-6);
  EXPECT_LT(easeInEaseOut(0.1), 0.05);
  double previous = 0;
  for (int i = 1; i <= 100; ++i) {
    const double p = fadeInCurve(i / 100.0);
    // The curve must not fall between samples; the slack only absorbs rounding.
    EXPECT_GE(p, previous - 1e-9);
    previous = p;
  }
}

TEST_F(HudTimelineTest, SingleShowSlidesInHoldsThenFadesOutAndIsGoneAtTwoSeconds) {
  timeline.show("👍 Thumbs Up");  // 15 bytes of UTF-8 on this surface
  const Rect final = finalFrame(std::string("👍 Thumbs Up").size());
  ASSERT_FALSE(surface.frames.empty());
  EXPECT_EQ(surface.frames.front().alpha, 0);
  EXPECT_NEAR(surface.frames.front().frame.y, final.y - 10, pixel) << "starts 10 above";
  EXPECT_NEAR(surface.frames.front().frame.x, final.x, pixel);
  EXPECT_EQ(timeline.showing(), 1);

  advanceTo(0.1);
  EXPECT_GT(surface.last().alpha, 0.5);
  EXPECT_LT(surface.last().alpha, 1);
  advanceTo(0.24);  // the first frame step after 0.22 s
  EXPECT_EQ(surface.last().alpha, 1);
  EXPECT_EQ(surface.last().frame, final);
  const std::size_t settled = surface.frames.size();
  // Just short of 1.3 s, when the fade-out begins.
  advanceTo(1.29);
  EXPECT_EQ(surface.frames.size(), settled) << "nothing moves while it holds";

  // Halfway through the fade-out, which runs from 1.3 s to 2.0 s; y grows downward, so a smaller y
  // means the panel is rising.
  advanceTo(1.65);
  EXPECT_TRUE(surface.visible());
  EXPECT_GT(surface.last().alpha, 0);
  EXPECT_LT(surface.last().alpha, 1);
  EXPECT_LT(surface.last().frame.y, final.y);
  advanceTo(1.99);
  EXPECT_TRUE(surface.hidden.empty());
  advanceTo(2.05);
  ASSERT_EQ(surface.hidden.size(), 1u);
  EXPECT_NEAR(surface.hidden[0], 100 + 2.0, 0.02);
  EXPECT_EQ(surface.last().alpha, 0);
  EXPECT_NEAR(surface.last().frame.y, final.y - 6, pixel) << "leaves 6 up";
  advanceTo(5);
  EXPECT_EQ(surface.hidden.size(), 1u);
  EXPECT_EQ(queue.pendingCount(), 0u) << "no timer left behind";
}

TEST_F(HudTimelineTest, SecondShowHalfASecondLaterTakesOverAndTheFirstTimerDoesNothing) {
  timeline.show("first");
  advanceTo(0.5);
  timeline.show("second one");
  EXPECT_EQ(surface.text, "second one");
  EXPECT_EQ(surface.last().alpha, 0) << "fade-in restarts from transparent";
  EXPECT_EQ(surface.last().frame.width, finalFrame(10).width);
  EXPECT_EQ(timeline.showing(), 2);

  // Past the first show's fade-out at 1.3 s, but before the second's at 0.5 + 1.3 = 1.8 s.
  advanceTo(1.75);
  EXPECT_EQ(surface.last().alpha, 1) << "the first show's fade-out was skipped";
  EXPECT_EQ(surface.last().frame, finalFrame(10));
  EXPECT_TRUE(surface.hidden.empty());
  // Also past 2.0 s, when the first show alone would have hidden the panel.
  advanceTo(2.2);
  EXPECT_LT(surface.last().alpha, 1) << "fading 1.3 s after the second show";
  EXPECT_TRUE(surface.hidden.empty());
  advanceTo(2.55);
  ASSERT_EQ(surface.hidden.size(), 1u);
  EXPECT_NEAR(surface.hidden[0], 100 + 2.5, 0.02);
}

TEST_F(HudTimelineTest, ShowDuringFadeOutCancelsTheHide) {
  timeline.show("one");
  // Inside the first show's fade-out. Its hide was due at 2.0 s; the new show moves the hide to
  // 1.8 + 2.0 = 3.8 s, hence the checks at 2.5 and 3.9.
  advanceTo(1.8);
  ASSERT_LT(surface.last().alpha, 1);
  timeline.show("two");
  advanceTo(2.5);
  EXPECT_TRUE(surface.hidden.empty());
  EXPECT_EQ(surface.last().alpha, 1);
  advanceTo(3.9);
  EXPECT_EQ(surface.hidden.size(), 1u);
}

TEST_F(HudTimelineTest, ReducedMotionOnlyFades) {
  reduce = true;
  timeline.show("calm");
  advanceTo(3);
  ASSERT_EQ(surface.hidden.size(), 1u);
  for (const auto& f : surface.frames) ASSERT_EQ(f.frame, finalFrame(4)) << "at " << f.time;
  EXPECT_EQ(surface.frames.front().alpha, 0);
  EXPECT_EQ(surface.frames.back().alpha, 0);
}

TEST_F(HudTimelineTest, LongTextWidensThePanelBeyondTheScreenWithoutTruncating) {
  const std::string text(200, 'x');
  timeline.show(text);
  advanceTo(0.5);
  EXPECT_EQ(surface.text, text);
  // 200 * 10 + 36, wider than the 1280 screen, so the left edge goes negative: 640 - 1018 = -378.
  EXPECT_EQ(surface.last().frame.width, 2036);
  EXPECT_NEAR(surface.last().frame.x + surface.last().frame.width / 2, 640, pixel) << "still centred";
}

TEST_F(HudTimelineTest, NoScreenSkipsTheShowAndKeepsTheCounter) {
  // Must happen before the show, because screenArea() returns whatever `screen` holds at the time
  // of the call.
  surface.screen.reset();
  timeline.show("nowhere");
  EXPECT_TRUE(surface.frames.empty());
  EXPECT_EQ(timeline.showing(), 0);
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(HudTimelineTest, DestroyedTimelineLeavesItsTimersHarmless) {
  {
    HudTimeline shortLived{queue, clock, surface, [] { return false; }};
    shortLived.show("bye");
  }
  // Counted after destruction, so frames from the show itself are excluded; advancing to 3 s then
  // passes both the fade-out and hide times.
  const std::size_t before = surface.frames.size();
  advanceTo(3);
  EXPECT_EQ(surface.frames.size(), before);
  EXPECT_TRUE(surface.hidden.empty());
}

}  // namespace
}  // namespace gestly::feedback
