// The small pieces the settings window is drawn with: a switch, a rounded group of rows, the text styles
// and colours, and the tinted status icons. Main thread, owned by the Qt parent they are given.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QHash>
#include <QPixmap>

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

enum class TextStyle { title2, headline, body, subheadline, footnote };
void applyTextStyle(QLabel* label, TextStyle style, bool secondary = false);
QColor secondaryColour(const QWidget* widget);
QColor statusColour(StatusColour colour, const QWidget* widget);
// The icon drawn at `size` logical pixels in `colour`, sharp on the widget's screen.
QPixmap statusPixmap(StatusIcon icon, const QColor& colour, int size, qreal devicePixelRatio);

}  // namespace gestly::ui
