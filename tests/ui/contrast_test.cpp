// Every text of the settings window reads at 4.5:1 against what it is drawn on, on a light theme and on a
// dark one: the colours are taken from the widgets' palettes and the contrast computed as WCAG does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <algorithm>
#include <string>

#include "dark_palette.h"
#include "ui/form_widgets.h"
#include "window_rig.h"

namespace gestly::ui {
namespace {

using testing::darkPalette;
using testing::WindowRig;

QPalette lightPalette() {
  return QApplication::style()->standardPalette();
}

// What a label is drawn on: the groups fill with Base, the form around them with Window.
QColor backgroundOf(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (dynamic_cast<const GroupBox*>(w) != nullptr) return w->palette().color(QPalette::Base);
  }
  return widget->palette().color(QPalette::Window);
}

// The least contrast of a filled button's fill with `text`: the fill is read down a column inside its
// border, left of its title, where the style's shading shows whole.
double weakestFill(QWidget* button, const QColor& text) {
  const QImage image = button->grab().toImage();
  double weakest = 21;
  for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
    weakest = std::min(weakest, contrastRatio(image.pixelColor(3, y), text));
  }
  return weakest;
}

TEST(Contrast, MeasuresAsTheGuidelinesDo) {
  EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-6);
  EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 1e-6);
  EXPECT_NEAR(contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
  // The orange of the warnings on white, before it was made readable.
  EXPECT_NEAR(contrastRatio(QColor(0xF0, 0x8C, 0x00), Qt::white), 2.48, 0.01);
  const QColor readable = readableColour(QColor(0xF0, 0x8C, 0x00), {Qt::white, QColor(0xef, 0xef, 0xef)});
  EXPECT_GE(contrastRatio(readable, Qt::white), 4.5);
  EXPECT_GE(contrastRatio(readable, QColor(0xef, 0xef, 0xef)), 4.5);
  EXPECT_GT(readable.red(), readable.blue()) << "still orange";
  // A colour that already reads is left as it is; on a dark ground a dark blue turns lighter.
  EXPECT_EQ(readableColour(Qt::black, {Qt::white}), QColor(Qt::black));
  EXPECT_GT(readableColour(Qt::blue, {QColor(0x24, 0x24, 0x24)}).lightness(), QColor(Qt::blue).lightness());
}

class EveryText : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    saved_ = QApplication::palette();
    QApplication::setPalette(GetParam() ? darkPalette() : lightPalette());
  }
  void TearDown() override { QApplication::setPalette(saved_); }

 private:
  QPalette saved_;
};

TEST_P(EveryText, ReadsAtFourAndAHalfToOne) {
  WindowRig rig([](settings::Settings& s) {
    s.gestures["openPalm"] = {true, {settings::ActionKind::url, "https://example.org", "", std::nullopt}};
  });
  // The welcome, the camera notice and a failed test's line: every colour the form has.
  rig.live.setWelcome(true);
  rig.live.setCamera(LiveStatus::Camera::denied());
  GestureRow* row = rig.view->row(Pose::openPalm);
  row->testButton()->click();
  ASSERT_EQ(rig.pendingTests.size(), 1u);
  rig.pendingTests.front()(std::string("nothing opens it"), std::string());
  QCoreApplication::processEvents();
  ASSERT_TRUE(row->testResult()->isVisible());

  int checked = 0;
  for (QLabel* label : rig.view->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(rig.view) || label->text().isEmpty() || !label->pixmap().isNull()) continue;
    const QColor text = label->palette().color(QPalette::Active, label->foregroundRole());
    const QColor back = backgroundOf(label);
    EXPECT_GE(contrastRatio(text, back), 4.5)
        << label->text().toStdString() << ": " << text.name().toStdString() << " on "
        << back.name().toStdString();
    if (label->textFormat() == Qt::RichText) {
      // A link is drawn in the colour it names, else in the application's link colour.
      const QRegularExpressionMatch named =
          QRegularExpression(QStringLiteral("color: *(#[0-9a-fA-F]{6})")).match(label->text());
      const QColor link =
          named.hasMatch() ? QColor(named.captured(1)) : QApplication::palette().color(QPalette::Link);
      EXPECT_GE(contrastRatio(link, back), 4.5) << "link " << link.name().toStdString();
    }
    ++checked;
  }
  EXPECT_GT(checked, 20);

  // "Get Started" as it is drawn: its fill against its text.
  auto* start = rig.find<QPushButton>("getStarted");
  ASSERT_NE(start, nullptr);
  EXPECT_GE(weakestFill(start, start->palette().color(start->foregroundRole())), 4.5) << "\"Get Started\"";
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, EveryText, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "Dark" : "Light");
                         });

}  // namespace
}  // namespace gestly::ui
