// Pictures of the settings window in the states a person checks by eye: the first run with the welcome,
// watching with a sight, and the camera refused with its notice; plus the whole form at full length.
// Written as PNGs to $GESTLY_SCREENSHOT_DIR (tools/screenshots.sh points it at docs/screenshots).
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <cstdlib>
#include <filesystem>

#include "dark_palette.h"
#include "fixed_url_handler_query.h"
#include "window_rig.h"

namespace gestly::ui {
namespace {

using settings::ActionKind;
using settings::KeyStroke;
using testing::spinUntil;
using testing::WindowRig;

std::filesystem::path outputDir() {
  const char* dir = std::getenv("GESTLY_SCREENSHOT_DIR");
  std::filesystem::path path = dir != nullptr && *dir != '\0' ? dir : "screenshots";
  std::filesystem::create_directories(path);
  return path;
}

// Waits for the redraw the last change asked for, then grabs the window's content as it is on screen.
void shoot(WindowRig& rig, const std::string& name) {
  ASSERT_TRUE(spinUntil([&] { return rig.frame->isVisible(); }));
  // A text that changed with the last redraw (the welcome follows practice mode) is laid out once more
  // on a later turn of the event loop.
  spinUntil([] { return false; }, std::chrono::milliseconds(300));
  const QPixmap pixmap = rig.frame->grab();
  const std::filesystem::path file = outputDir() / name;
  ASSERT_TRUE(pixmap.save(QString::fromStdString(file.string()), "PNG")) << file;
  const QImage back(QString::fromStdString(file.string()));
  // A file keeps no pixel ratio: at a scale of 2 it holds twice the pixels.
  EXPECT_EQ(back.width(), static_cast<int>(560 * pixmap.devicePixelRatio()));
  EXPECT_GT(back.height(), 400);
}

void someActions(settings::Settings& s) {
  s.gestures["thumbsUp"].enabled = true;
  s.gestures["peace"] = {true, {ActionKind::command, "", "playerctl play-pause", std::nullopt}};
  s.gestures["horns"] = {false, {ActionKind::url, "https://example.org/focus", "", std::nullopt}};
  s.gestures["thumbsDown"] = {true, {ActionKind::key, "", "", KeyStroke{49, 0x40000, "⌃Space"}}};
}

TEST(Screenshots, FirstRunWithTheWelcome) {
  // As a first run writes it where no program opens dictate:// (a Linux desktop): Open Palm off, no URL.
  WindowRig rig([](settings::Settings& s) { s.gestures["openPalm"] = settings::GestureSetting{}; });
  rig.live.setWelcome(true);
  rig.live.setPractice(true);
  rig.live.setCamera(LiveStatus::Camera::starting());
  shoot(rig, "settings-first-run.png");
}

TEST(Screenshots, WatchingWithASight) {
  WindowRig rig(someActions);
  rig.cameras = {{"usb-046d_HD_Webcam_C270", "HD Webcam C270"}};
  rig.view->model().tick();
  rig.live.setCamera(LiveStatus::Camera::watching("HD Webcam C270"));
  rig.live.setSeeing("Seeing 🤘 Horns · right hand");
  shoot(rig, "settings-watching.png");
}

TEST(Screenshots, CameraDeniedWithItsNotice) {
  WindowRig rig;
  rig.live.setCamera(LiveStatus::Camera::denied());
  shoot(rig, "settings-camera-denied.png");
}

TEST(Screenshots, NoCameraWithItsNotice) {
  WindowRig rig;
  rig.live.setCamera(LiveStatus::Camera::noCamera());
  shoot(rig, "settings-no-camera.png");
}

TEST(Screenshots, SettingsThatCannotBeSaved) {
  WindowRig rig;
  // The folder is read-only for the store: a file stands where its folder should be.
  gestly::testing::writeFile(rig.dir / "blocked", "");
  settings::FixedUrlHandlerQuery query{true};
  settings::SettingsStore store(query, rig.dir / "blocked" / "Gestly" / "settings.json");
  LiveStatus live(true, false);
  live.setCamera(LiveStatus::Camera::watching("HD Webcam C270"));
  auto window = makeSettingsWindowFactory(makeSettingsContent(rig.services()))(
      SettingsWindowParts{store, live, {}, {}, rig.commands});
  window->present();
  QWidget* frame = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top != rig.frame && top->isVisible() && top->findChild<QWidget*>(QStringLiteral("settingsView"))) {
        frame = top;
      }
    }
    return frame != nullptr;
  }));
  QCoreApplication::processEvents();
  const QPixmap pixmap = frame->grab();
  ASSERT_TRUE(
      pixmap.save(QString::fromStdString((outputDir() / "settings-save-failed.png").string()), "PNG"));
}

TEST(Screenshots, TestOutcomesBesideTheButtons) {
  WindowRig rig(someActions);
  rig.live.setCamera(LiveStatus::Camera::watching("HD Webcam C270"));
  rig.view->row(Pose::peace)->testButton()->click();
  rig.pendingTests.back()(std::string("command failed (exit 1)"), "");
  rig.view->row(Pose::thumbsUp)->setKeyCountdown(0);
  rig.view->row(Pose::thumbsUp)->testButton()->click();
  rig.pendingTests.back()(std::nullopt, "");
  rig.view->row(Pose::horns)->testButton()->click();  // still running
  auto* scroll = rig.view->findChild<QScrollArea*>();
  scroll->ensureWidgetVisible(rig.view->row(Pose::peace));
  shoot(rig, "settings-test-outcomes.png");
}

TEST(Screenshots, TheWholeForm) {
  WindowRig rig(someActions);
  rig.accessibility = false;
  rig.live.setAccessibility(false);
  rig.live.setWelcome(true);
  rig.live.setCamera(LiveStatus::Camera::watching("HD Webcam C270"));
  rig.live.setSeeing("Seeing ✋ Open Palm · left hand");
  // Tall enough for every section, so the one picture shows every text.
  QCoreApplication::processEvents();
  auto* scroll = rig.view->findChild<QScrollArea*>();
  const int height = scroll->widget()->sizeHint().height() + rig.frame->height() - scroll->height();
  rig.frame->resize(560, height);
  ASSERT_TRUE(spinUntil([&] { return rig.frame->height() == height; }));
  shoot(rig, "settings-full.png");
}

void ownGestures(settings::Settings& s) {
  someActions(s);
  settings::OwnGestureSetting pinch;
  pinch.id = "own-1";
  pinch.name = "Pinch";
  pinch.symbol = "🤏";
  pinch.enabled = true;
  pinch.action = {ActionKind::command, "", "playerctl next", std::nullopt};
  settings::OwnGestureSetting call = pinch;
  call.id = "own-2";
  call.name = "Call me";
  call.symbol = "🤙";
  call.action = {ActionKind::url, "", "", std::nullopt};
  s.ownGestures = {pinch, call};
}

// The gestures section scrolled to the user's own gestures, below the five, light and dark; at a scale
// of 2 the names say "@2x".
TEST(Screenshots, OwnGesturesBelowTheFive) {
  const QPalette saved = QApplication::palette();
  for (const bool dark : {false, true}) {
    if (dark) QApplication::setPalette(testing::darkPalette());
    {
      WindowRig rig(ownGestures);
      rig.live.setCamera(LiveStatus::Camera::watching("HD Webcam C270"));
      QCoreApplication::processEvents();
      auto* scroll = rig.view->findChild<QScrollArea*>();
      scroll->ensureWidgetVisible(rig.view->row(Pose::thumbsDown), 0, 0);
      scroll->ensureWidgetVisible(rig.view->addGestureButton(), 0, 40);
      const std::string scale = rig.frame->devicePixelRatioF() > 1.5 ? "@2x" : "";
      shoot(rig, std::string("settings-own-gestures") + (dark ? "-dark" : "") + scale + ".png");
    }
    QApplication::setPalette(saved);
  }
}

// The whole form on a dark theme, as a desktop's dark palette gives it, with its warnings and a failed test.
TEST(Screenshots, TheWholeFormOnADarkTheme) {
  const QPalette saved = QApplication::palette();
  QApplication::setPalette(testing::darkPalette());
  {
    WindowRig rig(someActions);
    rig.live.setWelcome(true);
    rig.live.setCamera(LiveStatus::Camera::denied());
    rig.view->row(Pose::peace)->testButton()->click();
    rig.pendingTests.back()(std::string("command failed (exit 1)"), "");
    QCoreApplication::processEvents();
    auto* scroll = rig.view->findChild<QScrollArea*>();
    const int height = scroll->widget()->sizeHint().height() + rig.frame->height() - scroll->height();
    rig.frame->resize(560, height);
    ASSERT_TRUE(spinUntil([&] { return rig.frame->height() == height; }));
    shoot(rig, "settings-full-dark.png");
  }
  QApplication::setPalette(saved);
}

}  // namespace
}  // namespace gestly::ui
