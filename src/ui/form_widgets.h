// The small pieces the settings window is drawn with: a switch, a rounded group of rows, the text styles
// and colours, and the tinted status icons. Main thread, owned by the Qt parent they are given.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QCoreApplication>
#include <QFrame>
#include <QHash>
#include <QPixmap>
#include <QSlider>
#include <initializer_list>

#include "ui/settings_model.h"

class QLabel;
class QVBoxLayout;

namespace gestly::ui {

// An on/off switch drawn as a pill. Checkable; `clicked` comes only from the user.
class Switch final : public QAbstractButton {
 public:
  explicit Switch(QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The thin line between two rows of a section.
QFrame* hairline(QWidget* parent);

// A section's rounded box. Rows added to it are divided by hairlines.
class GroupBox final : public QFrame {
 public:
  explicit GroupBox(QWidget* parent = nullptr);
  void addRow(QWidget* row);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QVBoxLayout* rows_;
  QHash<QWidget*, QWidget*> dividers_;  // row -> the hairline above it
};

// A slider whose steps are tenths of a second (5 is 0.5 s). Assistive technology reads its value in
// seconds, as the text beside it shows it, not in steps.
class SecondsSlider final : public QSlider {
  Q_DECLARE_TR_FUNCTIONS(SecondsSlider)

 public:
  explicit SecondsSlider(QWidget* parent = nullptr);
  static constexpr double kSecondsPerStep = 0.1;
  [[nodiscard]] double seconds() const { return value() * kSecondsPerStep; }
  // "0.5 seconds", in the locale's numbers.
  [[nodiscard]] QString secondsText() const;
};

// Contrast as the Web Content Accessibility Guidelines measure it: 1 (none) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// Text needs 4.5:1 against what it is drawn on.
inline constexpr double kTextContrast = 4.5;
// `colour` as it is, or moved towards black or white (whichever needs the smaller move) just far enough
// to reach `ratio` against every one of `backgrounds`; its hue is kept as far as the ratio allows.
QColor readableColour(const QColor& colour, std::initializer_list<QColor> backgrounds,
                      double ratio = kTextContrast);

enum class TextStyle { title2, headline, body, subheadline, footnote };
void applyTextStyle(QLabel* label, TextStyle style, bool secondary = false);
// The quieter text colour, readable (4.5:1) on the window and on the groups' base alike.
QColor secondaryColour(const QWidget* widget);
// A status colour; as text (and orange is text in the notices) it keeps 4.5:1 on window and base.
QColor statusColour(StatusColour colour, const QWidget* widget);
// The icon drawn at `size` logical pixels in `colour`, sharp on the widget's screen.
QPixmap statusPixmap(StatusIcon icon, const QColor& colour, int size, qreal devicePixelRatio);

}  // namespace gestly::ui
