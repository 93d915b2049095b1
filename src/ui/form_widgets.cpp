/*
 * Draws and styles the settings window's controls from the widget's palette, so most colours
 * follow the theme; the green and orange status colours are fixed. A group box pairs each row
 * after the first with a hairline and watches that row's events to keep the two shown or hidden
 * together. Text styles scale from the application's default font, and status icons are recoloured
 * as SVG text before being rendered.
 */
#include "ui/form_widgets.h"

#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "ui/switch_access.h"

namespace gestly::ui {

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
  installSwitchAccess();
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

QSize Switch::sizeHint() const {
  return {38, 22};
}

void Switch::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The knob's place follows from this inset track. At the hinted 38 by 22 the track is 36 by 20
  // and the knob 16 wide, so its left edge is at 3 when off and at 37 - 2 - 16 = 19 when on.
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const qreal radius = track.height() / 2;
  QColor fill = isChecked() ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid);
  if (!isEnabled()) fill.setAlphaF(0.4);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(track, radius, radius);
  const qreal knob = track.height() - 4;
  const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
  painter.setBrush(Qt::white);
  painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
  if (hasFocus()) {
    QPen pen(palette().color(QPalette::Highlight));
    pen.setWidthF(1.5);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 1, radius + 1);
  }
}

GroupBox::GroupBox(QWidget* parent) : QFrame(parent), rows_(new QVBoxLayout(this)) {
  rows_->setContentsMargins(12, 6, 12, 6);
  rows_->setSpacing(6);
}

void GroupBox::addRow(QWidget* row) {
  // The first row has nothing above it to be divided from, so it gets neither a hairline nor the
  // event filter.
  if (rows_->count() > 0) {
    auto* line = new QFrame(this);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Midlight));
    line->setPalette(palette);
    // A row that hides (a notice, say) takes its divider with it.
    row->installEventFilter(this);
    // `isHidden` tells whether the row itself was hidden; `isVisible` would be false for every row
    // until the window is shown.
    line->setVisible(!row->isHidden());
    rows_->addWidget(line);
    dividers_.insert(row, line);
  }
  rows_->addWidget(row);
}

bool GroupBox::eventFilter(QObject* watched, QEvent* event) {
  // These two events report the row's own show or hide even while the window is not on screen. The
  // plain show and hide events also come when an ancestor changes.
  if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
    if (QWidget* line = dividers_.value(qobject_cast<QWidget*>(watched), nullptr); line != nullptr) {
      line->setVisible(event->type() == QEvent::ShowToParent);
    }
  }
  return QFrame::eventFilter(watched, event);
}

void GroupBox::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(palette().color(QPalette::Mid), 1));
  painter.setBrush(palette().color(QPalette::Base));
  // The half-pixel inset puts the one-pixel outline on whole pixels, inside the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

QColor secondaryColour(const QWidget* widget) {
  const QPalette& palette = widget->palette();
  // Half-way between the text and its background reads as secondary on light and dark themes alike.
  const QColor text = palette.color(QPalette::WindowText);
  const QColor back = palette.color(QPalette::Window);
  // Black text on a background of 240 gives 120 in each channel.
  return QColor((text.red() + back.red()) / 2, (text.green() + back.green()) / 2,
                (text.blue() + back.blue()) / 2);
}

QColor statusColour(StatusColour colour, const QWidget* widget) {
  switch (colour) {
    case StatusColour::green:
      return QColor(0x28, 0xA7, 0x45);
    case StatusColour::orange:
      return QColor(0xF0, 0x8C, 0x00);
    case StatusColour::secondary:
      break;
  }
  return secondaryColour(widget);
}

// Sizes are taken from the default font, not the label's own, so applying a style again does not
// scale it twice. A default font sized in pixels reports no point size, and 10 is used instead:
// title2 is then 16 points and footnote 8.5.
void applyTextStyle(QLabel* label, TextStyle style, bool secondary) {
  QFont font = label->font();
  const qreal base = QFont().pointSizeF() > 0 ? QFont().pointSizeF() : 10;
  switch (style) {
    case TextStyle::title2:
      font.setPointSizeF(base * 1.6);
      font.setBold(true);
      break;
    case TextStyle::headline:
      font.setPointSizeF(base);
      font.setBold(true);
      break;
    case TextStyle::body:
      font.setPointSizeF(base);
      break;
    case TextStyle::subheadline:
      font.setPointSizeF(base * 0.92);
      break;
    case TextStyle::footnote:
      font.setPointSizeF(base * 0.85);
      break;
  }
  label->setFont(font);
  if (secondary) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColour(label));
    label->setPalette(palette);
  }
}

QPixmap statusPixmap(StatusIcon icon, const QColor& colour, int size, qreal devicePixelRatio) {
  QFile file(QStringLiteral(":/gestly/ui/") +
             QString::fromUtf8(iconName(icon).data(), static_cast<qsizetype>(iconName(icon).size())) +
             QStringLiteral(".svg"));
  // If the resource cannot be opened this stays empty, nothing is drawn, and the caller gets a
  // fully transparent pixmap.
  QByteArray svg;
  if (file.open(QIODevice::ReadOnly)) svg = file.readAll();
  // Only black written exactly as #000000 in the icon takes the tint; the name format drops the
  // colour's alpha.
  svg.replace("#000000", colour.name(QColor::HexRgb).toLatin1());
  QSvgRenderer renderer(svg);
  QPixmap pixmap(QSize(size, size) * devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  painter.end();
  // Set after drawing, so the renderer fills the raw pixels: size 16 at ratio 2 is drawn as 32 by
  // 32 and then shown as 16 logical pixels.
  pixmap.setDevicePixelRatio(devicePixelRatio);
  return pixmap;
}

}  // namespace gestly::ui
