/*
 * Lets assistive technology read two custom controls: a Switch as a check box, a SecondsSlider as
 * a slider counted in seconds. Once installSwitchAccess has run, Qt hands widgets to the factory,
 * which picks an adapter by the object's dynamic type. The adapters keep no state of their own:
 * queries read the widget, and changes go through its click() or setValue(), so its usual signals
 * follow.
 */
#include "ui/switch_access.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <cmath>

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
    // A disabled switch offers no toggle, matching doAction, which ignores it then.
    if (widget()->isEnabled()) names << toggleAction();
    return names + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& name) override {
    // Press counts as toggle too. Both end here even when disabled, so neither reaches the base
    // class.
    if (name == toggleAction() || name == pressAction()) {
      if (widget()->isEnabled()) button()->click();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

 private:
  [[nodiscard]] QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// A SecondsSlider as a slider whose value, bounds and step are seconds (0.3 to 1.5 by 0.1, not the steps
// 3 to 15), with its value also in words ("0.5 seconds") as its value text and description.
class SecondsAccess final : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit SecondsAccess(SecondsSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The value interface is a second base at its own address, so the cast must come before the
    // conversion to void*.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  [[nodiscard]] QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return slider()->secondsText();
    // A description set on the slider itself wins over the seconds.
    if (t == QAccessible::Description && slider()->accessibleDescription().isEmpty())
      return slider()->secondsText();
    return QAccessibleWidget::text(t);
  }

  [[nodiscard]] QVariant currentValue() const override { return slider()->seconds(); }
  void setCurrentValue(const QVariant& value) override {
    // Rounds because 0.7 / 0.1 comes out just under 7 in floating point and truncating would give
    // step 6. setValue clamps to the slider's range, so 2.0 seconds ends at step 15.
    slider()->setValue(static_cast<int>(std::lround(value.toDouble() / SecondsSlider::kSecondsPerStep)));
  }
  [[nodiscard]] QVariant maximumValue() const override {
    return slider()->maximum() * SecondsSlider::kSecondsPerStep;
  }
  [[nodiscard]] QVariant minimumValue() const override {
    return slider()->minimum() * SecondsSlider::kSecondsPerStep;
  }
  [[nodiscard]] QVariant minimumStepSize() const override {
    return slider()->singleStep() * SecondsSlider::kSecondsPerStep;
  }

 private:
  [[nodiscard]] SecondsSlider* slider() const { return static_cast<SecondsSlider*>(widget()); }
};

// Null leaves the object to Qt's other factories.
QAccessibleInterface* switchAccess(const QString& /*className*/, QObject* object) {
  if (auto* control = dynamic_cast<Switch*>(object)) return new SwitchAccess(control);
  if (auto* slider = dynamic_cast<SecondsSlider*>(object)) return new SecondsAccess(slider);
  return nullptr;
}

}  // namespace

void installSwitchAccess() {
  // The static's initialiser runs once, so repeated calls install nothing more.
  static const bool installed = [] {
    QAccessible::installFactory(switchAccess);
    return true;
  }();
  (void)installed;
}

}  // namespace gestly::ui
