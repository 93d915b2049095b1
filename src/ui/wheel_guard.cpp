#include "ui/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace gestly::ui {

namespace {

class WheelGuard final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* control = qobject_cast<QWidget*>(watched);
    if (control == nullptr || control->hasFocus()) return false;
    // Ignored and filtered: Qt hands the wheel to the parents in turn, up to the scroll area.
    event->ignore();
    return true;
  }
};

bool takesTheWheel(const QWidget* widget) {
  if (qobject_cast<const QScrollBar*>(widget) != nullptr) return false;
  return qobject_cast<const QComboBox*>(widget) != nullptr ||
         qobject_cast<const QAbstractSlider*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

}  // namespace

void guardWheel(QWidget* root) {
  if (root == nullptr) return;
  auto* guard = new WheelGuard(root);
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!takesTheWheel(widget)) continue;
    // The default of these controls is WheelFocus: the first notch over one would hand it the focus.
    widget->setFocusPolicy(Qt::StrongFocus);
    widget->installEventFilter(guard);
  }
}

}  // namespace gestly::ui
