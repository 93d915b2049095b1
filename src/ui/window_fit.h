// Fitting a top-level window onto the screen it opens on: never larger than the screen's free area (the
// part panels leave), and placed inside it, title bar included, so nothing of the window is out of reach
// at a large scale factor or on a small screen. Content taller than that scrolls inside the window.
// Main thread (it reads the screen's geometry).
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace gestly::ui {

// The window's own rectangle (frame excluded) for a window that would like `wanted`, framed by
// `frame`, on a screen whose free area is `available`: as much of `wanted` as the area holds with the
// frame, never below `minimum`, and centred in the area with the frame's top left corner inside it.
QRect fitOnScreen(QSize wanted, QSize minimum, QMargins frame, QRect available);

// Does the whole framed window lie inside the free area of its screen?
bool fitsOnScreen(const QWidget& window);

// Sizes and places `window` by fitOnScreen on its screen (else the primary one). The frame is the one
// the window manager drew once the window has been shown, else an allowance for a title bar.
void placeOnScreen(QWidget& window, QSize wanted);

}  // namespace gestly::ui
