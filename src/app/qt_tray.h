// The tray icon and its status menu, on QSystemTrayIcon (StatusNotifierItem where the desktop has a
// watcher, XEmbed otherwise). Owned by Program and lent to AppDelegate; main thread only.
#pragma once

#include <functional>
#include <memory>

#include "app/ports.h"

class QAction;
class QIcon;
class QMenu;
class QString;
class QSystemTrayIcon;

namespace gestly::app {

// The tray symbol's icon, from the icons compiled into the program.
QIcon symbolIcon(Symbol symbol);

class QtTray final : public TrayView {
 public:
  QtTray();
  ~QtTray() override;

  // Puts the icon in the tray; the menu may come later.
  void show();
  // What the menu's "Help" and "About Gestly" do; set before the menu is built.
  void setHelpActions(std::function<void()> help, std::function<void()> about);
  void buildMenu(Actions actions) override;
  [[nodiscard]] bool available() const override;
  void setSymbol(Symbol symbol) override;
  void setStatusLine(const std::string& text) override;
  void setWatchingChecked(bool checked) override;
  void setPracticeChecked(bool checked) override;

  [[nodiscard]] QMenu* menu() const { return menu_.get(); }
  [[nodiscard]] Symbol symbol() const { return symbol_; }
  [[nodiscard]] QString toolTip() const;

 private:
  void addHelpItems();
  void keepShortcutsWhileOpen();

  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;  // after menu_: goes first, while its menu still exists
  std::function<void()> help_;
  std::function<void()> about_;
  QAction* watchingItem_ = nullptr;
  QAction* practiceItem_ = nullptr;
  QAction* statusLine_ = nullptr;
  Symbol symbol_ = Symbol::handRaised;
};

}  // namespace gestly::app
