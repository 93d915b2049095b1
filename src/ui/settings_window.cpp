#include "ui/settings_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QTimer>
#include <chrono>
#include <utility>

#include "ui/window_fit.h"

namespace gestly::ui {

namespace {

class Frame final : public QMainWindow {
 public:
  explicit Frame(std::function<void()> onClose) : onClose_(std::move(onClose)) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (onClose_) onClose_();
    QMainWindow::closeEvent(event);
  }

 private:
  std::function<void()> onClose_;
};

class QtSettingsWindow final : public SettingsWindow {
 public:
  QtSettingsWindow(const SettingsWindowParts& parts, const SettingsContentFactory& content)
      : frame_(parts.onClose) {
    frame_.setWindowTitle(QCoreApplication::translate("SettingsWindow", "Gestly Settings"));
    frame_.setAttribute(Qt::WA_DeleteOnClose, false);
    frame_.setFocusPolicy(Qt::ClickFocus);
    addShortcuts(parts.menu);
    QWidget* view = content ? content(parts) : nullptr;
    frame_.setCentralWidget(view != nullptr ? view : new QWidget);
    placeOnScreen(frame_, kWantedSize);
  }

  [[nodiscard]] bool isVisible() const override { return frame_.isVisible(); }

  void present() override {
    if (frame_.isMinimized()) frame_.showNormal();
    // Shown again where the user left it, unless that is no longer on screen (another screen, another
    // scale); by then the size of the window manager's frame is known.
    if (!frame_.isVisible() && (!shown_ || !fitsOnScreen(frame_))) {
      placeOnScreen(frame_, shown_ ? frame_.size() : kWantedSize);
    }
    shown_ = true;
    frame_.show();
    frame_.raise();
    frame_.activateWindow();
    // The frame itself takes the focus, so no control has it and activating the window later does not
    // hand it to the first control in the chain.
    frame_.setFocus(Qt::OtherFocusReason);
    // Where the desktop keeps the focus where it is, the window asks for the user's attention instead.
    QTimer::singleShot(kActivationWait, &frame_, [this] {
      if (frame_.isVisible() && !frame_.isActiveWindow()) QApplication::alert(&frame_);
    });
  }

 private:
  // The commands that belong to a settings window, as its shortcuts: Ctrl+, (settings), Ctrl+Q (quit) and
  // Ctrl+W or Esc (close). Text fields bring their own editing shortcuts.
  void addShortcuts(MenuCommands& commands) {
    const auto add = [this](const char* title, const QList<QKeySequence>& keys,
                            std::function<void()> action) {
      auto* item = new QAction(QCoreApplication::translate("SettingsWindow", title), &frame_);
      item->setShortcuts(keys);
      item->setShortcutContext(Qt::WindowShortcut);
      if (action)
        QObject::connect(item, &QAction::triggered, item, [action = std::move(action)] { action(); });
      frame_.addAction(item);
    };
    add(QT_TRANSLATE_NOOP("SettingsWindow", "Settings…"), {QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        [&commands] { commands.openSettings(); });
    add(QT_TRANSLATE_NOOP("SettingsWindow", "Quit Gestly"), {QKeySequence(Qt::CTRL | Qt::Key_Q)},
        [&commands] { commands.quit(); });
    // Esc closes it too, like a dialog; an open menu or a recording key button takes Esc first.
    add(QT_TRANSLATE_NOOP("SettingsWindow", "Close"),
        {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)}, [this] { frame_.close(); });
  }

  static constexpr QSize kWantedSize{560, 760};
  // How long the desktop has to activate the window before it counts as refused.
  static constexpr std::chrono::milliseconds kActivationWait{1000};
  bool shown_ = false;
  Frame frame_;
};

}  // namespace

SettingsWindowFactory makeSettingsWindowFactory(SettingsContentFactory content) {
  return [content = std::move(content)](const SettingsWindowParts& parts) -> std::unique_ptr<SettingsWindow> {
    return std::make_unique<QtSettingsWindow>(parts, content);
  };
}

}  // namespace gestly::ui
