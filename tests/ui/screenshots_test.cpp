// Pictures of the settings window in the states a person checks by eye: the first run with the welcome,
// watching with a sight, and the camera refused with its notice; plus the whole form at full length.
// Written as PNGs to $GESTLY_SCREENSHOT_DIR (tools/screenshots.sh points it at docs/screenshots).
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QScrollArea>
#include <cstdlib>
#include <filesystem>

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
  QCoreApplication::processEvents();
  const QPixmap pixmap = rig.frame->grab();
  const std::filesystem::path file = outputDir() / name;
  ASSERT_TRUE(pixmap.save(QString::fromStdString(file.string()), "PNG")) << file;
  const QImage back(QString::fromStdString(file.string()));
  EXPECT_EQ(back.width(), 560 * static_cast<int>(back.devicePixelRatio()));
  EXPECT_GT(back.height(), 400);
}

void someActions(settings::Settings& s) {
  s.gestures["thumbsUp"].enabled = true;
  s.gestures["peace"] = {true, {ActionKind::command, "", "playerctl play-pause", std::nullopt}};
  s.gestures["horns"] = {false, {ActionKind::url, "https://example.org/focus", "", std::nullopt}};
  s.gestures["thumbsDown"] = {true, {ActionKind::key, "", "", KeyStroke{49, 0x40000, "⌃Space"}}};
}

TEST(Screenshots, FirstRunWithTheWelcome) {
  WindowRig rig;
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

}  // namespace
}  // namespace gestly::ui
