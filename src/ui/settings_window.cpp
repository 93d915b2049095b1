#include "ui/settings_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QScreen>
#include <QStyle>
#include <utility>

namespace gestly::ui {

namespace {

// Edit-menu commands go to the focused text field, the way the responder chain would route them.
void sendToFocus(const char* slot) {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) return;
  const QByteArray signature = QByteArray(slot) + "()";
  if (focus->metaObject()->indexOfMethod(signature.constData()) >= 0) {
    QMetaObject::invokeMethod(focus, slot);
  }
}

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
    frame_.setWindowTitle(QStringLiteral("Gestly Settings"));
    frame_.setAttribute(Qt::WA_DeleteOnClose, false);
    frame_.setFocusPolicy(Qt::ClickFocus);
    buildMainMenu(parts.menu);
    QWidget* view = content ? content(parts) : nullptr;
    frame_.setCentralWidget(view != nullptr ? view : new QWidget);
    frame_.resize(560, 760);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      frame_.setGeometry(
          QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frame_.size(), screen->availableGeometry()));
    }
  }

  [[nodiscard]] bool isVisible() const override { return frame_.isVisible(); }

  void present() override {
    if (frame_.isMinimized()) frame_.showNormal();
    frame_.show();
    frame_.raise();
    frame_.activateWindow();
    // The frame itself takes the focus, so no control has it and activating the window later does not
    // hand it to the first control in the chain.
    frame_.setFocus(Qt::OtherFocusReason);
  }

 private:
  struct Row {
    const char* title;
    QKeySequence key;
    std::function<void()> action;
  };

  void submenu(const char* title, const std::vector<Row>& rows) {
    QMenu* menu = frame_.menuBar()->addMenu(QString::fromUtf8(title));
    for (const Row& row : rows) {
      QAction* item = menu->addAction(QString::fromUtf8(row.title));
      item->setShortcut(row.key);
      if (row.action) QObject::connect(item, &QAction::triggered, item, [action = row.action] { action(); });
    }
  }

  void buildMainMenu(const MenuActions& actions) {
    submenu("Gestly", {{"Settings\u2026", QKeySequence(QStringLiteral("Ctrl+,")), actions.openSettings},
                       {"Quit Gestly", QKeySequence(QStringLiteral("Ctrl+Q")), actions.quit}});
    submenu("Edit",
            {{"Undo", QKeySequence(QStringLiteral("Ctrl+Z")), [] { sendToFocus("undo"); }},
             {"Redo", QKeySequence(QStringLiteral("Ctrl+Shift+Z")), [] { sendToFocus("redo"); }},
             {"Cut", QKeySequence(QStringLiteral("Ctrl+X")), [] { sendToFocus("cut"); }},
             {"Copy", QKeySequence(QStringLiteral("Ctrl+C")), [] { sendToFocus("copy"); }},
             {"Paste", QKeySequence(QStringLiteral("Ctrl+V")), [] { sendToFocus("paste"); }},
             {"Select All", QKeySequence(QStringLiteral("Ctrl+A")), [] { sendToFocus("selectAll"); }}});
    submenu("Window",
            {{"Close", QKeySequence(QStringLiteral("Ctrl+W")), [this] { frame_.close(); }},
             {"Minimize", QKeySequence(QStringLiteral("Ctrl+M")), [this] { frame_.showMinimized(); }}});
  }

  Frame frame_;
};

}  // namespace

SettingsWindowFactory makeSettingsWindowFactory(SettingsContentFactory content) {
  return [content = std::move(content)](SettingsWindowParts parts) -> std::unique_ptr<SettingsWindow> {
    return std::make_unique<QtSettingsWindow>(parts, content);
  };
}

}  // namespace gestly::ui
