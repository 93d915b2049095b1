// The tray icon and its status menu, on QSystemTrayIcon (StatusNotifierItem where the desktop has a
// watcher, XEmbed otherwise). Owned by Program and lent to AppDelegate; main thread only.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ports.h"

class QAction;
class QMenu;
class QString;
class QSystemTrayIcon;

namespace gestly::app {

// The colour the tray symbols are drawn in for a theme's palette: its text colour, dark on a light panel
// and light on a dark one.
QColor symbolColour(const QPalette& palette);
// The tray symbol's icon, from the pictures compiled into the program, drawn in `colour`; without one, in
// the application's symbolColour.
QIcon symbolIcon(Symbol symbol, const QColor& colour);
QIcon symbolIcon(Symbol symbol);

class QtTray final : public TrayView {
 public:
  QtTray();
  ~QtTray() override;

  // Puts the icon in the tray; the menu may come later.
  void show();
  // What the menu's "Help" and "About Gestly" do; set before the menu is built.
  void setHelpActions(std::function<void()> help, std::function<void()> about);
  void buildMenu() override;
  [[nodiscard]] bool available() const override;
  void setSymbol(Symbol symbol) override;
  void setStatusLine(const std::string& text) override;
  void setWatchingChecked(bool checked) override;
  void setPracticeChecked(bool checked) override;
  void setPaused(bool paused, const std::string& text) override;
  void setRecentFires(const std::vector<std::string>& lines) override;

  [[nodiscard]] QMenu* menu() const { return menu_.get(); }
  [[nodiscard]] Symbol symbol() const { return symbol_; }
  // The icon the tray shows now.
  [[nodiscard]] QIcon icon() const;
  [[nodiscard]] QString toolTip() const;

 private:
  // The pause items, after Practice Mode, and the recent fires, after the status line.
  void addPauseItems();
  void addRecentFires();
  void addHelpItems();
  void keepShortcutsWhileOpen();

  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;  // after menu_: goes first, while its menu still exists
  std::function<void()> help_;
  std::function<void()> about_;
  QAction* watchingItem_ = nullptr;
  QAction* practiceItem_ = nullptr;
  QAction* statusLine_ = nullptr;     // a line that only informs, like the recent fires
  std::vector<QAction*> pauseItems_;  // shown while not paused
  QAction* resumeItem_ = nullptr;     // shown while paused
  QAction* firesSeparator_ = nullptr;
  std::vector<QAction*> fireItems_;
  Symbol symbol_ = Symbol::watching;
  // One icon a symbol, made on first use and kept: a new icon for every flash would be drawn again and
  // its pixmaps cached again under a new key, filling Qt's pixmap cache a little with every gesture.
  std::map<Symbol, QIcon> icons_;
  const QIcon& iconFor(Symbol symbol);
};

}  // namespace gestly::app
