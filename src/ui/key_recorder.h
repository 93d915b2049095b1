// The control that records a key action's key stroke: a button showing the stroke's label; clicked, it
// waits for the next key press addressed to the program, stores it as the new stroke, and swallows it so
// it types into no field and sets off no shortcut.
//
// Owned by its gesture row, which makes one while the row's action is a key action and deletes it when
// the kind changes. Main thread. While recording it watches every key event of the application through
// an event filter on the QApplication (the "monitor"), removed at the first recorded key, on a second
// click, on Esc, when the control hides and when it is destroyed.
//
// Esc alone cancels, as in the desktop's own shortcut editors; Esc with a modifier is recorded. Esc alone
// as the stroke comes from the small "Esc" button beside the control, shown while it records.
#pragma once

#include <QCoreApplication>
#include <QPushButton>
#include <QString>
#include <optional>

#include "settings/settings.h"
#include "ui/binding.h"

namespace gestly::ui {

class KeyRecorder final : public QPushButton {
  Q_DECLARE_TR_FUNCTIONS(KeyRecorder)

 public:
  // `gesture` names whose key it records, for screen readers ("Open Palm key stroke: Return").
  KeyRecorder(Binding<std::optional<settings::KeyStroke>> key, QString gesture, QWidget* parent = nullptr);
  ~KeyRecorder() override;
  KeyRecorder(const KeyRecorder&) = delete;
  KeyRecorder& operator=(const KeyRecorder&) = delete;

  // The "Esc" button that records Esc alone, made once, for the row to place beside the control.
  QPushButton* escapeChoice();

  void start();
  void stop();
  [[nodiscard]] bool recording() const { return monitor_ != nullptr; }
  // Re-reads the key for the title (the store may have changed under the control).
  void refresh();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void record(const settings::KeyStroke& stroke);

  Binding<std::optional<settings::KeyStroke>> key_;
  QString gesture_;
  QPushButton* escape_ = nullptr;
  QObject* monitor_ = nullptr;  // the application object while the filter is installed
};

}  // namespace gestly::ui
