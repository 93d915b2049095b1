// One gesture of the settings window's "Gestures" section, a built-in pose or one of the user's own: its
// pictogram, name and description, the switch that turns it on, the "Action" menu, the editor for the
// chosen kind of action, and "Test".
//
// Made by the settings view, one per pose and one per own gesture, and owned by it. Holds no state beyond its
// widgets: it reads the gesture's setting through its binding and writes every edit back through it as a
// whole setting with one field changed. A URL or command being typed is kept in its field until the edit ends
// (Enter, the focus leaving the field, the window closing, or a pause in typing of kCommitDelayMs), so a
// half-typed command is never stored; `setEditingHook` hears when an edit starts and ends. "Test" shows
// its outcome on a line below the action ("Opened", "Ran, finished without error", what went wrong, a
// failed command's last lines of standard error under it in a small fixed-width font) until the action
// changes; while the action runs the button reads "Running…" and takes no second click; a key is pressed
// only after a short countdown, so the user can bring the target window forward. Under a URL that is not
// one the row says so at once and, where adding "https://" makes it one, offers that as a button; a
// switched-on gesture without an action is marked incomplete. Main thread.
#pragma once

#include <QCoreApplication>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "recognition/pose.h"
#include "settings/settings.h"
#include "ui/binding.h"
#include "ui/settings_model.h"
#include "ui/settings_window.h"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QPushButton;
class QHBoxLayout;
class QLabel;
class QHideEvent;
class QTimer;

namespace gestly::ui {

class KeyRecorder;

// How long typing must pause before the text is stored.
inline constexpr int kCommitDelayMs = 1000;

// What a row stands for: how it is named on screen and to a screen reader.
struct RowSubject {
  QString objectName;  // the pose's raw value, or "own-" and the own gesture's id
  QString symbol;      // the pictogram: an emoji as a rule, may be empty
  QString title;       // in the user's language
  QString detail;      // the line under the title; empty: none
  QString keyName;     // names the key recorder (the pose's own title, or the gesture's name)
};
RowSubject poseSubject(recognition::Pose pose);
RowSubject ownSubject(const settings::OwnGestureSetting& gesture);

class GestureRow final : public QWidget {
  Q_DECLARE_TR_FUNCTIONS(GestureRow)

 public:
  // `test` runs the action now and calls its argument once the action has finished.
  using Test = std::function<void(TestDone done)>;
  GestureRow(RowSubject subject, Binding<settings::GestureSetting> setting, Test test,
             QWidget* parent = nullptr);
  GestureRow(recognition::Pose pose, Binding<settings::GestureSetting> setting, Test test,
             QWidget* parent = nullptr)
      : GestureRow(poseSubject(pose), std::move(setting), std::move(test), parent) {}

  // Shows the setting as the binding gives it now.
  void refresh();
  // Puts `line` at the foot of the row (an own gesture's Rename, Record Again and Delete).
  void addFooter(QWidget* line);

  [[nodiscard]] const RowSubject& subject() const { return subject_; }
  [[nodiscard]] QAbstractButton* enabledSwitch() const { return enabled_; }
  [[nodiscard]] QComboBox* actionMenu() const { return kind_; }
  [[nodiscard]] QPushButton* testButton() const { return test_; }
  // The editor of the current kind; the others are absent.
  [[nodiscard]] QLineEdit* urlField() const { return url_; }
  [[nodiscard]] QLineEdit* commandField() const { return command_; }
  [[nodiscard]] KeyRecorder* keyRecorder() const { return recorder_; }
  // The test's outcome or countdown; hidden until the first test.
  [[nodiscard]] QLabel* testResult() const { return testResult_; }
  // A failed command's last lines of standard error, under the outcome; hidden when there are none.
  [[nodiscard]] QLabel* testDetails() const { return testDetails_; }
  // Seconds a key test counts down before it presses (kKeyTestCountdown unless changed).
  void setKeyCountdown(int seconds) { keyCountdown_ = seconds; }
  // Called with true when the user starts typing a URL or command and with false once it is stored.
  void setEditingHook(std::function<void(bool editing)> hook) { onEditing_ = std::move(hook); }
  [[nodiscard]] bool editing() const { return editing_; }
  // Stores what the field holds now and ends the edit; nothing when no edit is under way.
  void commitEdit();
  // What is wrong with the URL typed, under the field; hidden when nothing is.
  [[nodiscard]] QLabel* urlHint() const { return urlHint_; }
  // "Add https://", shown with the hint when that would mend the URL.
  [[nodiscard]] QPushButton* urlFix() const { return urlFix_; }
  // "Switched on, but …": shown while the gesture is on and its action is empty.
  [[nodiscard]] QLabel* incompleteNote() const { return incomplete_; }

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void edited();
  void showUrlHint();
  void showEditor(settings::ActionKind kind);
  void removeEditor();
  void startTest();
  void countDown();
  void runTest();
  void finishTest(const settings::GestureAction& action, const std::optional<std::string>& failure,
                  const std::string& details);
  void showTestText(const std::string& text, bool failed, const std::string& details = {});

  RowSubject subject_;
  Binding<settings::GestureSetting> setting_;
  Test onTest_;
  QAbstractButton* enabled_;
  QComboBox* kind_;
  QPushButton* test_;
  QLabel* testResult_;
  QLabel* testDetails_;
  QLabel* urlHint_;
  QPushButton* urlFix_;
  QWidget* urlHintLine_;
  QLabel* incomplete_;
  std::function<void(bool)> onEditing_;
  bool editing_ = false;
  // The action the shown outcome belongs to; the outcome goes when the action changes.
  std::optional<settings::GestureAction> testedAction_;
  QTimer* countdown_;
  QTimer* commitTimer_;
  int keyCountdown_ = kKeyTestCountdown;
  int secondsLeft_ = 0;
  bool testing_ = false;  // from the click until the action has finished
  QHBoxLayout* actionLine_;
  QWidget* editor_ = nullptr;
  std::optional<settings::ActionKind> editorKind_;
  QLineEdit* url_ = nullptr;
  QLineEdit* command_ = nullptr;
  KeyRecorder* recorder_ = nullptr;
};

}  // namespace gestly::ui
