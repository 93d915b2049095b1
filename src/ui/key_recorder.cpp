#include "ui/key_recorder.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <utility>

#include "actions/key_codes.h"
#include "ui/qt_key_recording.h"

namespace gestly::ui {

namespace {
constexpr std::uint16_t kEscapeKeyCode = 53;  // in the stored key numbering
}  // namespace

KeyRecorder::KeyRecorder(Binding<std::optional<settings::KeyStroke>> key, QString gesture, QWidget* parent)
    : QPushButton(parent), key_(std::move(key)), gesture_(std::move(gesture)) {
  setToolTip(QCoreApplication::translate(
      "KeyRecorder",
      "Click, then press the key or shortcut this gesture should send. Esc cancels; "
      "for Esc itself, click the Esc button beside it."));
  setAutoDefault(false);
  connect(this, &QPushButton::clicked, this, [this] { recording() ? stop() : start(); });
  refresh();
}

KeyRecorder::~KeyRecorder() {
  // Only the monitor: the binding's owner may already be gone, so no redraw.
  if (monitor_ != nullptr) monitor_->removeEventFilter(this);
}

QPushButton* KeyRecorder::escapeChoice() {
  if (escape_ != nullptr) return escape_;
  escape_ = new QPushButton(QStringLiteral("Esc"), parentWidget());
  escape_->setAccessibleName(QCoreApplication::translate("KeyRecorder", "Record Esc for %1").arg(gesture_));
  escape_->setToolTip(QCoreApplication::translate("KeyRecorder", "Send the Esc key"));
  escape_->setAutoDefault(false);
  escape_->setFocusPolicy(Qt::NoFocus);
  escape_->setVisible(recording());
  connect(escape_, &QPushButton::clicked, this, [this] {
    record(actions::keyStrokeFromPress({kEscapeKeyCode, 0, std::string("\x1b")}));
  });
  return escape_;
}

void KeyRecorder::start() {
  if (recording()) return;
  monitor_ = QCoreApplication::instance();
  if (monitor_ != nullptr) monitor_->installEventFilter(this);
  refresh();
}

void KeyRecorder::stop() {
  if (monitor_ != nullptr) monitor_->removeEventFilter(this);
  monitor_ = nullptr;
  refresh();
}

void KeyRecorder::refresh() {
  if (escape_ != nullptr) escape_->setVisible(recording());
  if (recording()) {
    setText(QCoreApplication::translate("KeyRecorder", "Press a key…"));
  } else {
    const std::optional<settings::KeyStroke> key = key_.get ? key_.get() : std::nullopt;
    setText(key ? QString::fromStdString(actions::strokeText(*key))
                : QCoreApplication::translate("KeyRecorder", "Record Key"));
  }
  // The button's text alone ("Return") would not say whose key it is.
  setAccessibleName(QCoreApplication::translate("KeyRecorder", "%1 key stroke: %2").arg(gesture_, text()));
}

bool KeyRecorder::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
    return QPushButton::eventFilter(watched, event);
  auto* keyEvent = static_cast<QKeyEvent*>(event);
  // Modifier keys alone (and keys the stored encoding cannot hold) yield nothing: let them through, so
  // the modifiers can be held for the key that follows, and keep waiting.
  const std::optional<settings::KeyStroke> stroke = keyStrokeFromQtEvent(*keyEvent);
  if (!stroke) return false;
  if (type == QEvent::ShortcutOverride) {
    // Claiming the override keeps the press from firing a shortcut; it then comes back as a KeyPress.
    event->accept();
    return true;
  }
  if (stroke->keyCode == kEscapeKeyCode && stroke->modifiers == 0) {
    stop();  // Esc alone cancels, and goes no further than the recorder
    return true;
  }
  record(*stroke);
  return true;
}

void KeyRecorder::record(const settings::KeyStroke& stroke) {
  if (key_.set) key_.set(stroke);
  stop();
}

void KeyRecorder::hideEvent(QHideEvent* event) {
  stop();
  QPushButton::hideEvent(event);
}

}  // namespace gestly::ui
