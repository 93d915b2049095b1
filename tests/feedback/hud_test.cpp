// The panel on a real X server: where it lands, how it looks with and without a compositor, that clicks go
// through it, and that it is gone on time. Each run owns a private Xvfb.
#include "feedback/hud.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "dispatch/clock.h"
#include "dispatch/manual_queue.h"
#include "platform/desktop/desktop_preferences.h"
#include "support.h"

namespace gestly::feedback {
namespace {

using namespace std::chrono_literals;

// The main queue over Qt's event loop, as small as a test can have it.
class QtQueue final : public dispatch::Queue {
 public:
  void async(dispatch::Task task) override { QTimer::singleShot(0, qApp, std::move(task)); }
  dispatch::WorkItem asyncAfter(double seconds, dispatch::Task task) override {
    auto item = dispatch::WorkItem::make();
    QTimer::singleShot(std::chrono::milliseconds(qCeil(seconds * 1000)), Qt::PreciseTimer, qApp,
                       [item, task = std::move(task)] {
                         if (!item.isCancelled()) task();
                       });
    return item;
  }
};

// A plain full-screen window under the panel that counts the clicks it receives.
class Backdrop final : public QWidget {
 public:
  static inline const QColor colour{40, 140, 220};
  Backdrop() : QWidget(nullptr, Qt::FramelessWindowHint) {}
  int presses = 0;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour); }
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Runs the event loop until the condition holds or the time is up, checking every few milliseconds. The
// loop keeps running in between, so the panel's own timers are not starved by the waiting.
bool pump(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
  if (condition()) return true;
  QEventLoop loop;
  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (condition()) loop.quit();
  });
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  poll.start(5);
  loop.exec();
  return condition();
}

QImage screenshot() {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

bool near(QColor a, QColor b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

class HudOnX : public ::testing::TestWithParam<bool> {
 protected:
  static inline gestly::testing::XServer* x = nullptr;
  static inline QApplication* app = nullptr;

  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    x = new gestly::testing::XServer("1280x800x24");
    static int argc = 1;
    static char name[] = "feedback_hud_tests";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app;  // before its X server goes
    delete x;
  }

  void SetUp() override {
    ASSERT_TRUE(x->ok()) << "Xvfb did not start";
    if (GetParam()) {
      compositor_ = std::make_unique<testing::ChildProcess>(std::vector<std::string>{"xcompmgr"});
      ASSERT_TRUE(compositor_->running());
      ASSERT_TRUE(pump([] { return platform::compositorActive(); })) << "xcompmgr did not take the selection";
    } else {
      ASSERT_FALSE(platform::compositorActive());
    }
    backdrop_.setGeometry(0, 0, 1280, 800);
    backdrop_.show();
    ASSERT_TRUE(pump([&] { return near(screenshot().pixelColor(640, 400), Backdrop::colour); }));
  }

  void TearDown() override {
    if (compositor_) {
      compositor_.reset();
      pump([] { return !platform::compositorActive(); });
    }
  }

  void save(const QImage& image, const std::string& what) const {
    image.save(QString::fromStdString("hud-" + what + (GetParam() ? "-composited" : "-plain") + ".png"));
  }

  Backdrop backdrop_;
  std::unique_ptr<testing::ChildProcess> compositor_;
};

// The panel's own clock and queue are stepped by hand here, so "when" is exact even on a loaded machine;
// the X server, the window and the compositor are real and are given time to draw between steps.
TEST_P(HudOnX, PanelShowsTheTextInARoundedTranslucentPanelTopCentreThenIsGoneByTwoPointOneSeconds) {
  dispatch::ManualClock clock(50.0);
  dispatch::ManualQueue queue(clock);
  HUD hud(
      queue, clock, [] { return false; }, platform::compositorActive);
  QWidget& panel = hud.panel();
  EXPECT_FALSE(panel.isVisible()) << "nothing is shown before the first show";

  hud.show("Thumbs Up - Copy");
  queue.advance(0.25);
  ASSERT_TRUE(pump([&] { return panel.isVisible(); }));
  EXPECT_EQ(panel.windowOpacity(), 1.0) << "faded in after 0.22 s";
  const int labelWidth = panel.findChild<QLabel*>()->sizeHint().width();
  const QRect frame = panel.geometry();
  EXPECT_EQ(frame.width(), labelWidth + 36);
  EXPECT_EQ(frame.height(), 40);
  EXPECT_EQ(frame.y(), 14);
  EXPECT_NEAR(frame.x() + frame.width() / 2.0, 640, 1);
  EXPECT_FALSE(panel.isActiveWindow());
  EXPECT_TRUE(panel.windowHandle() != QGuiApplication::focusWindow());

  // Once drawn: the panel where placed, corners cut round, translucent over the backdrop, text inside.
  const QColor panelAlone(28, 28, 30);
  const QPoint inside(frame.x() + 9, frame.y() + 20);  // left of the text, within the rounded end
  QImage shot;
  ASSERT_TRUE(pump([&] {
    shot = screenshot();
    return !near(shot.pixelColor(inside), Backdrop::colour, 30);
  }));
  save(shot, "shown");
  EXPECT_TRUE(near(shot.pixelColor(frame.x() + 1, frame.y() + 1), Backdrop::colour)) << "rounded corner";
  EXPECT_TRUE(near(shot.pixelColor(frame.right() - 1, frame.bottom() - 1), Backdrop::colour));
  EXPECT_TRUE(near(shot.pixelColor(640, frame.y() - 2), Backdrop::colour)) << "nothing above the panel";
  const QColor body = shot.pixelColor(inside);
  if (GetParam()) {
    // Translucent: the backdrop's blue shows through the dark panel.
    EXPECT_FALSE(near(body, panelAlone, 4)) << body.name().toStdString();
    EXPECT_GT(body.blue() - body.red(), 20) << body.name().toStdString();
    EXPECT_LT(body.red(), 60);
  } else {
    EXPECT_LT(std::max({body.red(), body.green(), body.blue()}), 60) << body.name().toStdString();
  }
  int bright = 0;
  for (int px = frame.x(); px <= frame.right(); ++px) {
    for (int py = frame.y(); py <= frame.bottom(); ++py) {
      const QColor c = shot.pixelColor(px, py);
      if (std::min({c.red(), c.green(), c.blue()}) > 200) ++bright;
    }
  }
  EXPECT_GT(bright, 50) << "white text in the panel";

  // A click on the panel reaches the window underneath.
  const QPoint centre = frame.center();
  ASSERT_EQ(gestly::testing::runProgram({"xdotool", "mousemove", std::to_string(centre.x()),
                                         std::to_string(centre.y()), "click", "1"}),
            0);
  EXPECT_TRUE(pump([&] { return backdrop_.presses == 1; }, 3s));

  queue.advance(1.29 - 0.25);
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.windowOpacity(), 1.0) << "held until 1.3 s";
  queue.advance(0.4);
  EXPECT_TRUE(panel.isVisible());
  EXPECT_LT(panel.windowOpacity(), 1.0) << "fading out";
  EXPECT_LT(panel.geometry().y(), 14) << "and rising";
  queue.advance(2.1 - 1.69);
  EXPECT_FALSE(panel.isVisible()) << "gone by 2.1 s";
  ASSERT_TRUE(pump([&] {
    shot = screenshot();
    return near(shot.pixelColor(inside), Backdrop::colour) && near(shot.pixelColor(centre), Backdrop::colour);
  }));
  save(shot, "gone");
}

// The same on Qt's own timers and the real clock: the panel leaves no earlier than its 2.0 s.
TEST_P(HudOnX, PanelOnQtTimersLeavesAfterTwoSeconds) {
  QtQueue queue;
  dispatch::MonotonicClock clock;
  HUD hud(
      queue, clock, [] { return false; }, platform::compositorActive);
  const auto begin = std::chrono::steady_clock::now();
  hud.show("Open Palm");
  ASSERT_TRUE(pump([&] { return hud.panel().windowOpacity() == 1.0 && hud.panel().isVisible(); }));
  ASSERT_TRUE(pump([&] { return !hud.panel().isVisible(); }));
  const double gone = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_GE(gone, 2.0);
  EXPECT_LT(gone, 4.0) << "timers are late only under heavy load";
}

TEST_P(HudOnX, PanelBypassesTheWindowManagerSoItSitsAboveEverythingOnEveryDesktop) {
  dispatch::ManualClock clock;
  dispatch::ManualQueue queue(clock);
  HUD hud(
      queue, clock, [] { return false; }, platform::compositorActive);
  hud.show("Peace Sign");
  ASSERT_TRUE(pump([&] { return hud.panel().isVisible(); }));
  std::string info;
  ASSERT_EQ(gestly::testing::runProgram(
                {"xwininfo", "-id", std::to_string(hud.panel().windowHandle()->winId())}, &info),
            0);
  EXPECT_NE(info.find("Override Redirect State: yes"), std::string::npos) << info;
}

INSTANTIATE_TEST_SUITE_P(Compositor, HudOnX, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Composited" : "Plain"; });

}  // namespace
}  // namespace gestly::feedback
