#include "ui/key_recorder.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <utility>

#include "platform/qt_key_recording.h"

namespace gestly::ui {

KeyRecorder::KeyRecorder(Binding<std::optional<settings::KeyStroke>> key, QWidget* parent)
    : QPushButton(parent), key_(std::move(key)) {
  setToolTip(QStringLiteral("Click, then press the key or shortcut this gesture should send"));
  setAutoDefault(false);
  connect(this, &QPushButton::clicked, this, [this] { recording() ? stop() : start(); });
  refresh();
}

KeyRecorder::~KeyRecorder() {
  // Only the monitor: the binding's owner may already be gone, so no redraw.
  if (monitor_ != nullptr) monitor_->removeEventFilter(this);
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
  if (recording()) {
    setText(QStringLiteral("Press a key\u2026"));
    return;
  }
  const std::optional<settings::KeyStroke> key = key_.get ? key_.get() : std::nullopt;
  setText(key ? QString::fromStdString(key->label) : QStringLiteral("Record Key"));
}

bool KeyRecorder::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
    return QPushButton::eventFilter(watched, event);
  auto* keyEvent = static_cast<QKeyEvent*>(event);
  // Modifier keys alone (and keys the stored encoding cannot hold) yield nothing: let them through, so
  // the modifiers can be held for the key that follows, and keep waiting.
  const std::optional<settings::KeyStroke> stroke = platform::keyStrokeFromQtEvent(*keyEvent);
  if (!stroke) return false;
  if (type == QEvent::ShortcutOverride) {
    // Claiming the override keeps the press from firing a shortcut; it then comes back as a KeyPress.
    event->accept();
    return true;
  }
  if (key_.set) key_.set(*stroke);
  stop();
  return true;
}

void KeyRecorder::hideEvent(QHideEvent* event) {
  stop();
  QPushButton::hideEvent(event);
}

}  // namespace gestly::ui
