/*
 * Turns a key press into a stored stroke in three stages: it leaves out modifier and lock keys,
 * finds the key's code, then gathers the held modifiers and the label. The code comes from the
 * native scan code when that maps to one, otherwise from Qt's key by way of a Linux key code. Both
 * ways end in actions::virtualKeyCode, so they yield codes of the same kind. A press that neither
 * way can map gives no stroke. Nothing is remembered between presses.
 */
#include "ui/qt_key_recording.h"

#include <linux/input-event-codes.h>

#include <QKeyEvent>
#include <QString>

#include "actions/key_codes.h"

namespace gestly::ui {
namespace {

constexpr quint32 kNativeOffset = 8;

bool isModifierOrLock(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
      return true;
    default:
      return false;
  }
}

// For key events that carry no native scan code (made by software): the Linux key for Qt's key, where
// the key does not depend on the layout's letters.
std::optional<std::uint16_t> linuxCodeForQtKey(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) {
    // Linux numbers letters by their place on the keyboard, not by the alphabet: KEY_A is 30 but
    // KEY_B is 48. An offset from KEY_A would give wrong keys, hence the table.
    static constexpr std::uint16_t letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                                KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                                KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
    return letters[key - Qt::Key_A];
  }
  if (key >= Qt::Key_1 && key <= Qt::Key_9) return static_cast<std::uint16_t>(KEY_1 + (key - Qt::Key_1));
  // F11 and F12 are left to the switch, since Linux has them at 87 and 88, away from F1 to F10 at
  // 59 to 68.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F10) return static_cast<std::uint16_t>(KEY_F1 + (key - Qt::Key_F1));
  if (key >= Qt::Key_F13 && key <= Qt::Key_F20)
    return static_cast<std::uint16_t>(KEY_F13 + (key - Qt::Key_F13));
  switch (key) {
    // Qt puts 0 before 1 but Linux puts it after 9 (KEY_9 is 10, KEY_0 is 11), so it does not fit
    // the offset used for 1 to 9.
    case Qt::Key_0:
      return KEY_0;
    case Qt::Key_Return:
      return KEY_ENTER;
    case Qt::Key_Enter:
      return KEY_KPENTER;
    case Qt::Key_Escape:
      return KEY_ESC;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return KEY_TAB;
    case Qt::Key_Space:
      return KEY_SPACE;
    case Qt::Key_Backspace:
      return KEY_BACKSPACE;
    case Qt::Key_Delete:
      return KEY_DELETE;
    case Qt::Key_Left:
      return KEY_LEFT;
    case Qt::Key_Right:
      return KEY_RIGHT;
    case Qt::Key_Up:
      return KEY_UP;
    case Qt::Key_Down:
      return KEY_DOWN;
    case Qt::Key_Home:
      return KEY_HOME;
    case Qt::Key_End:
      return KEY_END;
    case Qt::Key_PageUp:
      return KEY_PAGEUP;
    case Qt::Key_PageDown:
      return KEY_PAGEDOWN;
    case Qt::Key_F11:
      return KEY_F11;
    case Qt::Key_F12:
      return KEY_F12;
    case Qt::Key_Insert:
      return KEY_INSERT;
    case Qt::Key_Menu:
      return KEY_COMPOSE;  // the Menu key of a PC keyboard
    case Qt::Key_VolumeUp:
      return KEY_VOLUMEUP;
    case Qt::Key_VolumeDown:
      return KEY_VOLUMEDOWN;
    case Qt::Key_VolumeMute:
      return KEY_MUTE;
    default:
      return std::nullopt;
  }
}

bool isPrintable(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text) {
    if (c.category() == QChar::Other_Control) return false;
  }
  return true;
}

// The text the key types with no modifier but shift, upper-cased; none when it types nothing. With Ctrl
// held Qt's text is a control character, so the key's own character stands in.
std::optional<std::string> characters(const QKeyEvent& event) {
  QString text = event.text();
  if (!isPrintable(text)) {
    // Ctrl+C gives the text U+0003, which is not printable, so Qt::Key_C (0x43) supplies "C"
    // instead.
    const int key = event.key();
    if (key <= 0 || key >= Qt::Key_Escape) return std::nullopt;  // Qt's special keys start at Escape
    const char32_t cp = static_cast<char32_t>(key);
    text = QString::fromUcs4(&cp, 1);
    if (!isPrintable(text)) return std::nullopt;
  }
  return text.toUpper().toStdString();
}

}  // namespace

std::optional<settings::KeyStroke> keyStrokeFromQtEvent(const QKeyEvent& event) {
  if (isModifierOrLock(event.key())) return std::nullopt;
  std::optional<std::uint16_t> keyCode;
  // The bounds keep the subtraction from wrapping below zero and its result within 16 bits. A
  // native code of 38 becomes 30, which is KEY_A.
  if (const quint32 native = event.nativeScanCode();
      native >= kNativeOffset && native < 0x10000 + kNativeOffset) {
    keyCode = actions::virtualKeyCode(static_cast<std::uint16_t>(native - kNativeOffset));
  }
  // Reached also when there was a native code but it has no stored counterpart, not just when it
  // was absent.
  if (!keyCode) {
    if (const auto linuxCode = linuxCodeForQtKey(event.key())) keyCode = actions::virtualKeyCode(*linuxCode);
  }
  if (!keyCode) return std::nullopt;

  std::uint64_t modifiers = 0;
  const Qt::KeyboardModifiers held = event.modifiers();
  if (held & Qt::ShiftModifier) modifiers |= settings::kShiftMask;
  if (held & Qt::ControlModifier) modifiers |= settings::kControlMask;
  if (held & Qt::AltModifier) modifiers |= settings::kOptionMask;
  if (held & Qt::MetaModifier) modifiers |= settings::kCommandMask;
  return actions::keyStrokeFromPress({*keyCode, modifiers, characters(event)});
}

}  // namespace gestly::ui
