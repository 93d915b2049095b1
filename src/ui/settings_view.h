// The whole content of the settings window: one scrolling form of grouped sections (welcome, status
// with its notices, gestures, recognition, general, feedback, about). The gestures section holds the five
// poses, then the user's own gestures, each with Rename…, Record Again… and Delete…, then "Add a
// Gesture…", which opens the recorder as a window-modal dialog.
//
// The settings window's frame owns the view (see makeSettingsContent). The view keeps nothing of its own:
// every control shows what the settings store and the live status hold and writes its change straight
// back through the SettingsModel. The store and the live status tell of a change after storing it (the live
// status a sight with every analysed frame); the view redraws on the next turn of the event loop, once
// however many changes came in between. A
// control the user moved redraws at once. While shown it ticks every two seconds to pick up the key access
// and the camera list. Main thread.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/settings_model.h"
#include "ui/settings_window.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace gestly::ui {

class GestureRow;
class SecondsSlider;

class SettingsView final : public QWidget {
 public:
  SettingsView(settings::SettingsStore& store, LiveStatus& live, std::function<void(Pose, TestDone)> test,
               SettingsServices services, QWidget* parent = nullptr);
  ~SettingsView() override;
  SettingsView(const SettingsView&) = delete;
  SettingsView& operator=(const SettingsView&) = delete;

  [[nodiscard]] QSize sizeHint() const override { return {560, 780}; }

  // Shows what the store and the live status hold now.
  void render();
  [[nodiscard]] SettingsModel& model() { return *model_; }
  [[nodiscard]] GestureRow* row(Pose pose) const;
  // The row of the own gesture with `id`, or null.
  [[nodiscard]] GestureRow* ownRow(std::string_view id) const;
  [[nodiscard]] QPushButton* addGestureButton() const { return addGesture_; }
  // What the Pause button's menu calls: the shell's commands, which outlive the window and its view.
  void setPauseCommands(MenuCommands& commands) { pauseCommands_ = &commands; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void scheduleRender();
  QWidget* buildWelcome();
  QWidget* buildStatus();
  QWidget* buildGestures();
  QWidget* buildRecognition();
  QWidget* buildGeneral();
  QWidget* buildFeedback();
  QWidget* buildAbout();
  // `action` runs on the button; unset, the button opens the help page at the notice's anchor.
  QWidget* notice(const Notice& notice, std::function<void()> action = {});
  QWidget* pauseButton(QWidget* parent);
  QWidget* fileNoticeBlock(QWidget* parent);
  void renderFileNotices();
  void renderOwnRows();
  GestureRow* makeOwnRow(const settings::OwnGestureSetting& gesture, QWidget* parent);
  // Opens the recorder for a new gesture, or (with an id) for recording that one again.
  void record(const std::string& again = {});
  void rename(const std::string& id);
  void remove(const std::string& id);

  std::unique_ptr<SettingsModel> model_;
  bool renderPending_ = false;
  QTimer* everyTwoSeconds_;

  QWidget* welcome_ = nullptr;
  QLabel* welcomePractice_ = nullptr;  // follows practice mode
  QLabel* statusIcon_ = nullptr;
  QLabel* statusText_ = nullptr;
  std::optional<StatusBlock> shownStatus_;
  QLabel* seeing_ = nullptr;
  QAbstractButton* watching_ = nullptr;
  QAbstractButton* practice_ = nullptr;
  QWidget* cameraNotice_ = nullptr;
  QWidget* accessibilityNotice_ = nullptr;
  QWidget* noCameraNotice_ = nullptr;
  QWidget* fileNotices_ = nullptr;
  QLabel* fileNoticeText_ = nullptr;
  std::vector<GestureRow*> rows_;
  QWidget* ownRows_ = nullptr;  // holds ownList_, hidden without own gestures
  QWidget* ownList_ = nullptr;  // made anew when the own gestures or their names change
  std::vector<std::pair<std::string, GestureRow*>> ownRowsById_;
  // What ownList_ was made from: each own gesture's id, name and symbol.
  std::vector<std::string> shownOwn_;
  QPushButton* addGesture_ = nullptr;
  SecondsSlider* holdTime_ = nullptr;
  QLabel* holdTimeText_ = nullptr;
  QComboBox* camera_ = nullptr;
  MenuCommands* pauseCommands_ = nullptr;
  QAbstractButton* openAtLogin_ = nullptr;
  QAbstractButton* sound_ = nullptr;
  QAbstractButton* hud_ = nullptr;
};

// The help page that comes with the program: paths::helpPage().
std::filesystem::path defaultHelpPage();

// What the shell's window frame puts inside "Gestly Settings": a SettingsView on the parts it is given,
// with `services` for everything else. Empty functions in `services` get the desktop's defaults
// (QDesktopServices for URLs, the log's own file, the application version, the installed help page).
SettingsContentFactory makeSettingsContent(SettingsServices services);

}  // namespace gestly::ui
