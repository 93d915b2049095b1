#include "ui/window_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace gestly::ui {

namespace {

// A title bar and thin borders, for a window the window manager has not framed yet.
constexpr QMargins kFrameAllowance{4, 36, 4, 4};

}  // namespace

QRect fitOnScreen(QSize wanted, QSize minimum, QMargins frame, QRect available) {
  const int roomWide = available.width() - frame.left() - frame.right();
  const int roomHigh = available.height() - frame.top() - frame.bottom();
  const QSize size(std::max(minimum.width(), std::min(wanted.width(), roomWide)),
                   std::max(minimum.height(), std::min(wanted.height(), roomHigh)));
  // Centred with its frame; a window larger than the area (only below its minimum) keeps its top left,
  // where the title bar and the close button are, on screen.
  const int outerWide = size.width() + frame.left() + frame.right();
  const int outerHigh = size.height() + frame.top() + frame.bottom();
  const int left = available.left() + std::max(0, (available.width() - outerWide) / 2);
  const int top = available.top() + std::max(0, (available.height() - outerHigh) / 2);
  return {QPoint(left + frame.left(), top + frame.top()), size};
}

bool fitsOnScreen(const QWidget& window) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen == nullptr || screen->availableGeometry().contains(window.frameGeometry());
}

void placeOnScreen(QWidget& window, QSize wanted) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    window.resize(wanted);
    return;
  }
  QMargins frame = kFrameAllowance;
  if (const QWindow* handle = window.windowHandle(); handle != nullptr) {
    const QMargins drawn = handle->frameMargins();
    if (!drawn.isNull()) frame = drawn;
  }
  window.setGeometry(fitOnScreen(wanted, window.minimumSizeHint().expandedTo(window.minimumSize()), frame,
                                 screen->availableGeometry()));
}

}  // namespace gestly::ui
