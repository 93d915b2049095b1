/*
 * Paints the settings form's controls and derives colours that stay legible on the current
 * palette. Colour requests share one path: a starting colour is tested for contrast against the
 * window and group backgrounds, and moved towards black or white only when it falls short. Group
 * boxes tie each divider to the row below it through a map that the event filter consults. Colours
 * are computed from the palette at the time of the call, so a result kept by a caller does not
 * follow a later theme change.
 */
#include "ui/form_widgets.h"

#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

#include "ui/switch_access.h"

namespace gestly::ui {

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
  installSwitchAccess();
  // The painting reads isChecked(), which a click toggles only on a checkable button.
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

QSize Switch::sizeHint() const {
  return {38, 22};
}

// All measures follow from the widget's height. At the hinted 38 by 22 the track is 36 by 20 and
// the knob 16 wide; the knob starts at x = 3 when off and x = 19 when on, leaving a gap of 2 at
// either end.
void Switch::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const qreal radius = track.height() / 2;
  QColor fill = isChecked() ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid);
  // Only the track fades when disabled; the knob is painted afterwards in opaque white.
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

QFrame* hairline(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  // An auto-filled widget paints its background with the Window role, hence the line's colour is
  // put there.
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Midlight));
  line->setPalette(palette);
  return line;
}

void GroupBox::addRow(QWidget* row) {
  // The first row gets no divider, so it is neither watched nor entered in the map.
  if (rows_->count() > 0) {
    QFrame* line = hairline(this);
    // A row that hides (a notice, say) takes its divider with it.
    row->installEventFilter(this);
    // isHidden() is true only for a row hidden explicitly. isVisible() would also be false for
    // every row while the window is not yet shown.
    line->setVisible(!row->isHidden());
    rows_->addWidget(line);
    dividers_.insert(row, line);
  }
  rows_->addWidget(row);
}

bool GroupBox::eventFilter(QObject* watched, QEvent* event) {
  // These two events report a change relative to the parent, so they arrive even while the window
  // itself is not on screen.
  if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
    if (QWidget* line = dividers_.value(qobject_cast<QWidget*>(watched), nullptr); line != nullptr) {
      line->setVisible(event->type() == QEvent::ShowToParent);
    }
  }
  // The event is only observed: the base class decides the result, and the row still gets to
  // handle it.
  return QFrame::eventFilter(watched, event);
}

void GroupBox::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(palette().color(QPalette::Mid), 1));
  painter.setBrush(palette().color(QPalette::Base));
  // The half-pixel inset centres the 1-wide outline on the pixels at the edge instead of between
  // them.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

namespace {

// Undoes the sRGB transfer curve for a channel from 0 to 1, because light adds up linearly and
// channel values do not: 0.5 becomes about 0.21.
double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  // The weights sum to 1, so black gives 0 and white gives 1. Alpha plays no part.
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// In 8-bit channels, as colours are written out (a style sheet's #rrggbb) and drawn.
QColor mixed(const QColor& from, const QColor& to, double amount) {
  // An amount of 0 gives a and 1 gives b; from 200 to 0 at 0.25 gives 150.
  const auto mix = [amount](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * amount)); };
  return {mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue())};
}

bool readableOnAll(const QColor& colour, std::initializer_list<QColor> backgrounds, double ratio) {
  for (const QColor& back : backgrounds) {
    if (contrastRatio(colour, back) < ratio) return false;
  }
  return true;
}

// The least move of `colour` towards `end` that reads on all backgrounds, if moving all the way does.
std::optional<QColor> movedTowards(const QColor& colour, const QColor& end,
                                   std::initializer_list<QColor> backgrounds, double ratio) {
  // The search below relies on the far end passing; without that there would be no amount to find.
  if (!readableOnAll(end, backgrounds, ratio)) return std::nullopt;
  // Bisection in which high is an amount known to pass. If the middle 0.5 passes, the next try is
  // 0.25, otherwise 0.75; sixteen halvings narrow the interval to 1/65536.
  double low = 0, high = 1;
  for (int i = 0; i < 16; ++i) {
    const double middle = (low + high) / 2;
    (readableOnAll(mixed(colour, end, middle), backgrounds, ratio) ? high : low) = middle;
  }
  // Channels are rounded: step on until the rounded colour reads too.
  QColor result = mixed(colour, end, high);
  for (double amount = high; !readableOnAll(result, backgrounds, ratio) && amount < 1;) {
    amount = std::min(1.0, amount + 1.0 / 256);
    result = mixed(colour, end, amount);
  }
  return result;
}

}  // namespace

SecondsSlider::SecondsSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  installSwitchAccess();
}

QString SecondsSlider::secondsText() const {
  // The locale supplies the decimal mark, so 1.5 shows as 1.5 or 1,5, with one decimal place.
  return tr("%1 seconds").arg(QLocale().toString(seconds(), 'f', 1));
}

// The order of the arguments does not matter. Results run from 1 for equal luminance to 21 for
// black on white (1.05 / 0.05); the added 0.05 also keeps the divisor above zero.
double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A colour that already passes is returned unchanged. Otherwise both directions are tried, since a
// background may leave only one of them able to reach the ratio.
QColor readableColour(const QColor& colour, std::initializer_list<QColor> backgrounds, double ratio) {
  if (readableOnAll(colour, backgrounds, ratio)) return colour;
  const auto darker = movedTowards(colour, Qt::black, backgrounds, ratio);
  const auto lighter = movedTowards(colour, Qt::white, backgrounds, ratio);
  if (darker && lighter) {
    // The nearer one keeps more of the colour.
    const double toDark = luminance(colour) - luminance(*darker);
    // Nearness is measured in luminance, not in channel distance, and a tie goes to the darker
    // colour.
    const double toLight = luminance(*lighter) - luminance(colour);
    return toDark <= toLight ? *darker : *lighter;
  }
  if (darker) return *darker;
  if (lighter) return *lighter;
  // No colour reads on all of them: the better of black and white.
  double black = 21, white = 21;
  for (const QColor& back : backgrounds) {
    black = std::min(black, contrastRatio(Qt::black, back));
    white = std::min(white, contrastRatio(Qt::white, back));
  }
  return black >= white ? QColor(Qt::black) : QColor(Qt::white);
}

QColor secondaryColour(const QWidget* widget) {
  const QPalette& palette = widget->palette();
  // Half-way between the text and its background reads as secondary on light and dark themes alike;
  // where that is too faint it is moved towards the text until it reads on the window and the groups.
  const QColor text = palette.color(QPalette::WindowText);
  const QColor back = palette.color(QPalette::Window);
  const QColor half((text.red() + back.red()) / 2, (text.green() + back.green()) / 2,
                    (text.blue() + back.blue()) / 2);
  // Black text on a white window starts from grey 127, with a contrast of about 4.0 against white;
  // whether it stays depends on the default ratio.
  return readableColour(half, {back, palette.color(QPalette::Base)});
}

QColor statusColour(StatusColour colour, const QWidget* widget) {
  const QPalette& palette = widget->palette();
  const auto readable = [&](const QColor& c) {
    return readableColour(c, {palette.color(QPalette::Window), palette.color(QPalette::Base)});
  };
  switch (colour) {
    case StatusColour::green:
      // The fixed colours here are starting points: on a background too close in luminance the
      // returned colour differs from them.
      return readable(QColor(0x28, 0xA7, 0x45));
    case StatusColour::orange:
      return readable(QColor(0xF0, 0x8C, 0x00));
    case StatusColour::secondary:
      // Leaves the switch for the return below, where secondaryColour() does its own contrast
      // check.
      break;
  }
  return secondaryColour(widget);
}

void applyTextStyle(QLabel* label, TextStyle style, bool secondary) {
  QFont font = label->font();
  // Sizes scale from the application's default font, not the label's current one, so applying a
  // style twice does not shrink or enlarge it further. A default font set in pixels reports no
  // point size, and 10 stands in: title2 is then 16 and footnote 8.5.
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
  QByteArray svg;
  // If the file cannot be opened, svg stays empty, nothing is drawn and the caller gets a fully
  // transparent pixmap.
  if (file.open(QIODevice::ReadOnly)) svg = file.readAll();
  // Recolouring is a text replacement: only parts written literally as #000000 take the colour,
  // and its alpha is dropped.
  svg.replace("#000000", colour.name(QColor::HexRgb).toLatin1());
  QSvgRenderer renderer(svg);
  // `size` is in logical pixels: 16 at a ratio of 2 allocates 32 by 32.
  QPixmap pixmap(QSize(size, size) * devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  // The painter has to let go of the pixmap before it is changed and returned. The ratio is set
  // only now, so the drawing above filled the raw pixels.
  painter.end();
  pixmap.setDevicePixelRatio(devicePixelRatio);
  return pixmap;
}

}  // namespace gestly::ui
