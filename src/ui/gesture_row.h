// One gesture of the settings window's "Gestures" section: its pictogram, name and description, the
// switch that turns it on, the "Action" menu, the editor for the chosen kind of action, and "Test".
//
// Made by the settings view, one per pose, and owned by it. Holds no state beyond its widgets: it reads
// the gesture's setting through its binding and writes every edit back through it as a whole setting
// with one field changed. Main thread.
#pragma once

#include <QWidget>
#include <functional>

#include "recognition/pose.h"
#include "settings/settings.h"
#include "ui/binding.h"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QPushButton;
class QHBoxLayout;

namespace gestly::ui {

class KeyRecorder;

class GestureRow final : public QWidget {
 public:
  GestureRow(recognition::Pose pose, Binding<settings::GestureSetting> setting, std::function<void()> test,
             QWidget* parent = nullptr);

  // Shows the setting as the binding gives it now.
  void refresh();

  [[nodiscard]] recognition::Pose pose() const { return pose_; }
  [[nodiscard]] QAbstractButton* enabledSwitch() const { return enabled_; }
  [[nodiscard]] QComboBox* actionMenu() const { return kind_; }
  [[nodiscard]] QPushButton* testButton() const { return test_; }
  // The editor of the current kind; the others are absent.
  [[nodiscard]] QLineEdit* urlField() const { return url_; }
  [[nodiscard]] QLineEdit* commandField() const { return command_; }
  [[nodiscard]] KeyRecorder* keyRecorder() const { return recorder_; }

 private:
  void showEditor(settings::ActionKind kind);
  void removeEditor();

  recognition::Pose pose_;
  Binding<settings::GestureSetting> setting_;
  std::function<void()> onTest_;
  QAbstractButton* enabled_;
  QComboBox* kind_;
  QPushButton* test_;
  QHBoxLayout* actionLine_;
  QWidget* editor_ = nullptr;
  std::optional<settings::ActionKind> editorKind_;
  QLineEdit* url_ = nullptr;
  QLineEdit* command_ = nullptr;
  KeyRecorder* recorder_ = nullptr;
};

}  // namespace gestly::ui
