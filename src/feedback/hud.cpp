/*
 * Builds the HUD's window and connects it to the timeline that animates it. HUD settles on one
 * surface at construction, either the one handed in or its own HudPanel, and creates a HudTimeline
 * over it. A show then goes to the timeline, which calls back into the surface to measure the
 * text, place each frame and finally hide. The window paints just the background; a child label
 * draws the text over it.
 */
#include "feedback/hud.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>
#include <functional>
#include <utility>

#include "feedback/hud_timeline.h"

namespace gestly::feedback {
namespace {

// Half of HudTiming::panelHeight (40), so the panel's ends are full half circles.
constexpr qreal cornerRadius = 20;
constexpr qreal fontPoints = 15;
const QColor panelColour(28, 28, 30, 205);  // dark, like a HUD material, so white text reads anywhere
const QColor textColour(255, 255, 255);

}  // namespace

QFont HudLook::font() {
  QFont font = QGuiApplication::font();
  font.setPointSizeF(fontPoints);
  font.setWeight(QFont::DemiBold);
  return font;
}

double HudLook::textWidth(const QString& text) {
  return QFontMetricsF(font()).horizontalAdvance(text);
}

void HudLook::paintBackground(QPainter& painter, const QRectF& rect) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(panelColour);
  painter.drawRoundedRect(rect, cornerRadius, cornerRadius);
}

// The inset is horizontal only: a rect 136 wide leaves 136 - 2 * 18 = 100 for the text, which is
// how a width from textWidth plus both paddings fits.
void HudLook::paint(QPainter& painter, const QRectF& rect, const QString& text) {
  paintBackground(painter, rect);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font());
  painter.setPen(textColour);
  painter.drawText(rect.adjusted(HudTiming::sidePadding, 0, -HudTiming::sidePadding, 0),
                   Qt::AlignCenter | Qt::TextSingleLine, text);
}

// The window itself. Bypassing the window manager is what keeps it above full-screen windows, on every
// desktop and out of focus; the empty input shape of WindowTransparentForInput passes clicks through.
class HudPanel final : public QWidget, public HudSurface {
 public:
  explicit HudPanel(std::function<bool()> composited)
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                             Qt::WindowTransparentForInput),
        compositedQuestion_(std::move(composited)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Gestly"));

    // The panel is the label's Qt parent and deletes it, so label_ owns nothing.
    label_ = new QLabel(this);
    // Texts come from gesture names and action failures; never let them be read as markup.
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(HudLook::font());
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, textColour);
    label_->setPalette(palette);
    auto* layout = new QHBoxLayout(this);
    // These margins must match the paddings the timeline adds to setText's result; wider ones
    // would squeeze the label.
    layout->setContentsMargins(int(HudTiming::sidePadding), 0, int(HudTiming::sidePadding), 0);
    layout->setSpacing(0);
    layout->addWidget(label_, 0, Qt::AlignVCenter);
  }

  std::optional<Rect> screenArea() override {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    const QRect area = screen->availableGeometry();
    return Rect{double(area.x()), double(area.y()), double(area.width()), double(area.height())};
  }

  double setText(const std::string& text) override {
    label_->setText(QString::fromStdString(text));
    return label_->sizeHint().width();
  }

  void present(const Rect& frame, double alpha) override {
    const QRect target(qRound(frame.x), qRound(frame.y), qRound(frame.width), qRound(frame.height));
    // With reduced motion the frame stays put and only the opacity changes, so most steps skip the
    // geometry call.
    if (geometry() != target) setGeometry(target);
    // Set before the window is shown, so a show that starts at alpha 0 does not flash at the
    // previous opacity.
    setWindowOpacity(alpha);
    if (!isVisible()) {
      // Compositors come and go; ask once per appearance rather than on every frame.
      composited_ = !compositedQuestion_ || compositedQuestion_();
      // The answer may have changed while the size did not, in which case no resize event would
      // refresh the mask.
      updateShape();
      QWidget::show();
    }
    // Repeated on every step, so a window that opened above the panel meanwhile is covered again.
    raise();
    update();
  }

  void withdraw() override { hide(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    HudLook::paintBackground(painter, QRectF(rect()));
  }

  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    updateShape();
  }

 private:
  // Without a compositor the transparent corners would show as black; cut them off with a window shape.
  void updateShape() {
    if (composited_) {
      // A mask cut during an earlier appearance would otherwise stay on the window.
      clearMask();
      return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
  }

  QLabel* label_ = nullptr;
  std::function<bool()> compositedQuestion_;
  bool composited_ = true;
};

HUD::HUD(dispatch::Queue& mainQueue, const dispatch::Clock& clock, std::function<bool()> reduceMotion,
         std::function<bool()> composited)
    : HUD(mainQueue, clock, nullptr, std::move(reduceMotion), std::move(composited)) {}

HUD::HUD(dispatch::Queue& mainQueue, const dispatch::Clock& clock, std::unique_ptr<HudSurface> surface,
         std::function<bool()> reduceMotion, std::function<bool()> composited)
    : panel_(surface ? nullptr : std::make_unique<HudPanel>(std::move(composited))),
      surface_(std::move(surface)) {
  // The timeline keeps this reference. Both possible targets are members declared before
  // timeline_, so they are destroyed after it.
  HudSurface& drawn = surface_ ? *surface_ : static_cast<HudSurface&>(*panel_);
  timeline_ = std::make_unique<HudTimeline>(mainQueue, clock, drawn, std::move(reduceMotion));
}

// Defined here because the unique_ptr members need the complete HudPanel and HudTimeline types to
// delete them.
HUD::~HUD() = default;

void HUD::show(const std::string& text) {
  timeline_->show(text);
}

QWidget& HUD::panel() {
  return *panel_;
}

std::int64_t HUD::showing() const {
  return timeline_->showing();
}

}  // namespace gestly::feedback
