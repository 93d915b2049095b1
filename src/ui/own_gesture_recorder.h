// The dialog that records a gesture of the user's own ("Add a Gesture…"): the hand's joints and bones as
// the camera sees them, drawn as lines (the camera image itself is never shown or kept), what to do now
// ("take 2 of 3: hold your gesture still"), what went wrong or what the new gesture is too close to, a
// name, a symbol, and "Record Again", "Cancel" and "Save". Save is offered once three takes are recorded
// without a collision and the gesture has a name and a symbol.
//
// Made by whoever offers the recording, as a child of its window; it owns its OwnGestureRecording. The
// frames come through the HandFeed it is handed, subscribed while the dialog shows; the steps of the
// recording run on the queue and clock it is lent, which outlive it. Main thread.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/clock.h"
#include "dispatch/observers.h"
#include "dispatch/queue.h"
#include "recognition/own_gesture.h"
#include "ui/own_gesture_recording.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;

namespace gestly::ui {

// What Save gives: the gesture with the name and symbol the user chose.
struct RecordedGesture {
  std::string name;
  std::string symbol;  // one grapheme, an emoji as a rule
  recognition::OwnGesture gesture;
  // The gesture's templates take by take, as the settings keep them.
  std::vector<std::vector<recognition::OwnShape>> takes;
};

// The latest hand of the recording, drawn as bones and joints on a plain background.
class HandSketch final : public QWidget {
  Q_DECLARE_TR_FUNCTIONS(HandSketch)

 public:
  explicit HandSketch(QWidget* parent = nullptr);
  void draw(const HandFrame& frame);
  [[nodiscard]] QSize sizeHint() const override { return {320, 240}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  HandFrame frame_;
};

class OwnGestureRecorder final : public QDialog {
  Q_DECLARE_TR_FUNCTIONS(OwnGestureRecorder)

 public:
  // `others` are the user's own gestures, which the new one must stay clear of.
  OwnGestureRecorder(HandFeed feed, dispatch::Queue& queue, const dispatch::Clock& clock,
                     std::vector<KnownGesture> others, QWidget* parent = nullptr);
  ~OwnGestureRecorder() override;
  OwnGestureRecorder(const OwnGestureRecorder&) = delete;
  OwnGestureRecorder& operator=(const OwnGestureRecorder&) = delete;

  // After Save; absent before it and after Cancel.
  [[nodiscard]] const std::optional<RecordedGesture>& recorded() const { return result_; }

  [[nodiscard]] const OwnGestureRecording& recording() const { return *recording_; }
  [[nodiscard]] HandSketch* sketch() const { return sketch_; }
  [[nodiscard]] QLabel* stageLabel() const { return stage_; }
  [[nodiscard]] QLabel* problemLabel() const { return problem_; }
  [[nodiscard]] QLineEdit* nameField() const { return name_; }
  [[nodiscard]] QLineEdit* symbolField() const { return symbol_; }
  [[nodiscard]] const QList<QAbstractButton*>& symbolChoices() const { return choices_; }
  [[nodiscard]] QPushButton* recordAgainButton() const { return again_; }
  [[nodiscard]] QPushButton* cancelButton() const { return cancel_; }
  [[nodiscard]] QPushButton* saveButton() const { return save_; }

  // Fills in the name and symbol, as when a gesture is recorded again.
  void preset(const QString& name, const QString& symbol);

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void refresh();
  void chooseSymbol(const QString& symbol);

  HandFeed feed_;
  std::unique_ptr<OwnGestureRecording> recording_;
  dispatch::Subscription changes_;
  dispatch::Subscription frames_;
  std::optional<RecordedGesture> result_;
  HandSketch* sketch_;
  QLabel* stage_;
  QLabel* problem_;
  QLineEdit* name_;
  QLineEdit* symbol_;
  QList<QAbstractButton*> choices_;
  QPushButton* again_;
  QPushButton* cancel_;
  QPushButton* save_;
};

}  // namespace gestly::ui
