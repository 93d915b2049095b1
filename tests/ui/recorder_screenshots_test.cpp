// Pictures of the recorder of own gestures for a person to check by eye: a take under way with the hand
// drawn, a collision with a built-in gesture, and a recording ready to save on a dark theme. Written as
// PNGs to $GESTLY_SCREENSHOT_DIR, with "@2x" in the name when the screen is scaled (QT_SCALE_FACTOR=2).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dark_palette.h"
#include "recorder_rig.h"

namespace gestly::ui {
namespace {

using testing::pointing;
using testing::RecorderRig;
using testing::spinUntil;
using testing::thumbsUp;

void shoot(OwnGestureRecorder& dialog, const std::string& name) {
  const char* dir = std::getenv("GESTLY_SCREENSHOT_DIR");
  const std::filesystem::path folder = dir != nullptr && *dir != '\0' ? dir : "screenshots";
  std::filesystem::create_directories(folder);
  // Laid out again once a text that changed with the last step has its lines.
  spinUntil([] { return false; }, std::chrono::milliseconds(300));
  const QPixmap pixmap = dialog.grab();
  const std::string scale = pixmap.devicePixelRatio() > 1.5 ? "@2x" : "";
  const std::filesystem::path file = folder / ("recorder-" + name + scale + ".png");
  ASSERT_TRUE(pixmap.save(QString::fromStdString(file.string()), "PNG")) << file;
  const QImage back(QString::fromStdString(file.string()));
  EXPECT_GE(back.width(), dialog.width());
}

TEST(RecorderScreenshots, ASecondTakeUnderWay) {
  RecorderRig rig;
  rig.camera.hold(5.5, pointing(), 10);
  ASSERT_EQ(rig.dialog.recording().take(), 2);
  shoot(rig.dialog, "take");
}

TEST(RecorderScreenshots, ACollisionWithABuiltInGesture) {
  RecorderRig rig;
  rig.dialog.nameField()->setText(QStringLiteral("Thumb"));
  rig.holdThrough(thumbsUp());
  ASSERT_EQ(rig.dialog.recording().stage(), OwnGestureRecording::Stage::collision);
  shoot(rig.dialog, "collision");
}

TEST(RecorderScreenshots, ReadyToSaveOnADarkTheme) {
  const QPalette saved = QApplication::palette();
  QApplication::setPalette(testing::darkPalette());
  {
    RecorderRig rig;
    rig.holdThrough(pointing());
    rig.dialog.nameField()->setText(QStringLiteral("Point up"));
    rig.dialog.symbolChoices().at(4)->click();
    ASSERT_TRUE(rig.dialog.saveButton()->isEnabled());
    shoot(rig.dialog, "ready-dark");
  }
  QApplication::setPalette(saved);
}

}  // namespace
}  // namespace gestly::ui
