// A dark theme as desktops ship one, for the window's tests and pictures: light text on near-black, a
// blue accent, and the link colour left at Qt's default dark blue, as a theme may leave it.
#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>

namespace gestly::ui::testing {

inline QPalette darkPalette() {
  QPalette p = QApplication::style()->standardPalette();
  const QColor window(0x24, 0x24, 0x24), base(0x1e, 0x1e, 0x1e), text(0xee, 0xee, 0xee);
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::Window, window);
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Base, base);
    p.setColor(group, QPalette::AlternateBase, window);
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::Button, QColor(0x30, 0x30, 0x30));
    p.setColor(group, QPalette::ButtonText, text);
    p.setColor(group, QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    p.setColor(group, QPalette::HighlightedText, Qt::white);
    p.setColor(group, QPalette::Light, QColor(0x40, 0x40, 0x40));
    p.setColor(group, QPalette::Midlight, QColor(0x38, 0x38, 0x38));
    p.setColor(group, QPalette::Mid, QColor(0x44, 0x44, 0x44));
    p.setColor(group, QPalette::Dark, QColor(0x18, 0x18, 0x18));
    p.setColor(group, QPalette::Shadow, QColor(0x10, 0x10, 0x10));
    p.setColor(group, QPalette::PlaceholderText, QColor(0xee, 0xee, 0xee, 0x80));
    p.setColor(group, QPalette::Link, QColor(0x00, 0x00, 0xff));
  }
  return p;
}

}  // namespace gestly::ui::testing
