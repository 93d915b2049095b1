/*
 * Presents a Switch to Qt's accessibility layer as a check box. Qt hands the factory an object; a
 * Switch gets an adapter that reads the checked state from the button when asked and turns toggle
 * and press requests alike into one click.
 */
#include "ui/switch_access.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>

#include "ui/form_widgets.h"

namespace gestly::ui {

namespace {

class SwitchAccess final : public QAccessibleWidget {
 public:
  explicit SwitchAccess(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::CheckBox) {}

  [[nodiscard]] QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = button()->isChecked();
    return state;
  }

  [[nodiscard]] QStringList actionNames() const override {
    QStringList names;
    // A disabled switch offers no toggle, and doAction tests again, since a caller may name the
    // action without asking for this list.
    if (widget()->isEnabled()) names << toggleAction();
    return names + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& name) override {
    if (name == toggleAction() || name == pressAction()) {
      if (widget()->isEnabled()) button()->click();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

 private:
  [[nodiscard]] QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* switchAccess(const QString& /*className*/, QObject* object) {
  // Null sends Qt on to its other factories.
  if (auto* control = dynamic_cast<Switch*>(object)) return new SwitchAccess(control);
  return nullptr;
}

}  // namespace

void installSwitchAccess() {
  static const bool installed = [] {
    QAccessible::installFactory(switchAccess);
    return true;
  }();
  (void)installed;
}

}  // namespace gestly::ui
