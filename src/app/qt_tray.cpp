/*
 * Draws the tray icon and its menu with Qt and passes clicks to the callbacks it was given. The
 * constructor makes an icon with an empty menu; buildMenu then fills the menu, keeps pointers to
 * the items that change later, and shows the icon. The setters for those items do nothing to the
 * menu until it is built, so state may arrive earlier. The help callbacks have to be set before
 * buildMenu, which copies them into the menu items.
 */
#include "app/qt_tray.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QString>
#include <QSystemTrayIcon>
#include <utility>

namespace gestly::app {

// The symbol's name picks the resource: Symbol::off loads ":/gestly/icons/gestly-off.svg". The
// name is a string_view, so its size is passed along instead of relying on a terminating null.
QIcon symbolIcon(Symbol symbol) {
  const auto name = symbolName(symbol);
  QIcon icon(QStringLiteral(":/gestly/icons/") +
             QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + QStringLiteral(".svg"));
  // Monochrome symbolic icons: desktops that recolour masks may do so.
  icon.setIsMask(true);
  return icon;
}

QtTray::QtTray() : menu_(std::make_unique<QMenu>()), icon_(std::make_unique<QSystemTrayIcon>()) {
  // Set here because setSymbol returns early for the symbol already held, so a first call with
  // Symbol::watching would never load an icon.
  icon_->setIcon(iconFor(symbol_));
  icon_->setToolTip(QStringLiteral("Gestly"));
}

QtTray::~QtTray() = default;

void QtTray::buildMenu(Actions actions) {
  auto connect = [](QAction* item, std::function<void()> action) {
    // An empty callback leaves the item in the menu without a connection, since calling an empty
    // std::function would throw.
    if (action) QObject::connect(item, &QAction::triggered, item, [action = std::move(action)] { action(); });
  };
  watchingItem_ = menu_->addAction(QStringLiteral("Watch for Gestures"));
  watchingItem_->setCheckable(true);
  connect(watchingItem_, actions.toggleWatching);
  practiceItem_ = menu_->addAction(QStringLiteral("Practice Mode"));
  practiceItem_->setCheckable(true);
  connect(practiceItem_, actions.togglePractice);
  addPauseItems(actions);
  statusLine_ = menu_->addAction(QString());
  statusLine_->setEnabled(false);
  // Has to directly follow the status line: the separator added here marks the place where
  // setRecentFires later inserts its lines.
  addRecentFires();
  menu_->addSeparator();
  QAction* settings = menu_->addAction(QStringLiteral("Settings\u2026"));
  settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
  connect(settings, actions.openSettings);
  addHelpItems();
  menu_->addSeparator();
  QAction* quit = menu_->addAction(QStringLiteral("Quit Gestly"));
  quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
  connect(quit, actions.quit);
  keepShortcutsWhileOpen();

  icon_->setContextMenu(menu_.get());
  // A left click opens the same menu: on an XEmbed tray only the right button would otherwise.
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, menu_.get(),
                   [menu = menu_.get()](QSystemTrayIcon::ActivationReason reason) {
                     // Only a plain click is handled; the context click already opens the menu
                     // through setContextMenu.
                     if (reason == QSystemTrayIcon::Trigger) menu->popup(QCursor::pos());
                   });
  icon_->show();
}

void QtTray::setHelpActions(std::function<void()> help, std::function<void()> about) {
  help_ = std::move(help);
  about_ = std::move(about);
}

void QtTray::addHelpItems() {
  QAction* help = menu_->addAction(QStringLiteral("Help"));
  help->setObjectName(QStringLiteral("helpItem"));
  if (help_) QObject::connect(help, &QAction::triggered, help, [action = help_] { action(); });
  QAction* about = menu_->addAction(QStringLiteral("About Gestly"));
  about->setObjectName(QStringLiteral("aboutItem"));
  if (about_) QObject::connect(about, &QAction::triggered, about, [action = about_] { action(); });
}

namespace {
// An open menu takes the keyboard, and Qt then hands it only letters for its items: the items' own
// shortcuts (Ctrl+Q, Ctrl+,) would do nothing until the menu closed.
class MenuShortcuts final : public QObject {
 public:
  // The menu is also the parent, so it deletes the filter along with itself.
  explicit MenuShortcuts(QMenu* menu) : QObject(menu), menu_(menu) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning false passes the event on, so arrow keys, Enter and letters keep their normal menu
    // behaviour.
    if (watched != menu_ || event->type() != QEvent::KeyPress) return false;
    const auto* press = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(press->keyCombination());
    for (QAction* item : menu_->actions()) {
      if (!item->isEnabled() || item->shortcut().isEmpty()) continue;
      if (item->shortcut().matches(pressed) != QKeySequence::ExactMatch) continue;
      // Closed before the action runs, so the menu no longer holds the keyboard when the action
      // opens a window or quits.
      menu_->close();
      item->trigger();
      return true;
    }
    return false;
  }

 private:
  QMenu* menu_;
};
}  // namespace

void QtTray::keepShortcutsWhileOpen() {
  menu_->installEventFilter(new MenuShortcuts(menu_.get()));
}

void QtTray::show() {
  icon_->show();
}

bool QtTray::available() const {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTray::setSymbol(Symbol symbol) {
  if (symbol == symbol_) return;
  symbol_ = symbol;
  icon_->setIcon(iconFor(symbol));
}

QIcon QtTray::icon() const {
  return icon_->icon();
}

// Loads a symbol's icon on first use. The returned reference stays valid as more symbols are
// added, because inserting into a std::map does not move its entries.
const QIcon& QtTray::iconFor(Symbol symbol) {
  auto found = icons_.find(symbol);
  if (found == icons_.end()) found = icons_.emplace(symbol, symbolIcon(symbol)).first;
  return found->second;
}

// The tooltip is updated even before the menu exists. Only the menu text doubles '&': "A & B"
// becomes "A && B" there and stays as it is in the tooltip.
void QtTray::setStatusLine(const std::string& text) {
  // A lone '&' in a menu title would turn into a keyboard mnemonic and vanish.
  if (statusLine_) statusLine_->setText(QString::fromStdString(text).replace(u'&', QStringLiteral("&&")));
  // Hovering the icon tells the same line without opening the menu.
  icon_->setToolTip(text.empty() ? QStringLiteral("Gestly")
                                 : QStringLiteral("Gestly: ") + QString::fromStdString(text));
}

QString QtTray::toolTip() const {
  return icon_->toolTip();
}

void QtTray::setWatchingChecked(bool checked) {
  // setChecked emits toggled but not triggered, so showing a new state here does not call
  // toggleWatching again.
  if (watchingItem_) watchingItem_->setChecked(checked);
}

void QtTray::setPracticeChecked(bool checked) {
  if (practiceItem_) practiceItem_->setChecked(checked);
}

// Pausing and the recent fires.

void QtTray::addPauseItems(const Actions& actions) {
  auto add = [this](const char* title, std::function<void()> action) {
    QAction* item = menu_->addAction(QString::fromUtf8(title));
    if (action) QObject::connect(item, &QAction::triggered, item, [action = std::move(action)] { action(); });
    return item;
  };
  // Binds a length in seconds to the shared callback, 15 * 60 = 900 for the first item. Without a
  // callback it returns an empty function, which add leaves unconnected; a wrapper around an empty
  // one would look callable.
  auto pauseFor = [pause = actions.pauseFor](double seconds) -> std::function<void()> {
    if (!pause) return {};
    return [pause, seconds] { pause(seconds); };
  };
  pauseItems_ = {add("Pause for 15 Minutes", pauseFor(15 * 60)), add("Pause for 1 Hour", pauseFor(60 * 60)),
                 add("Pause Until Gestly Restarts", actions.pauseUntilRestart)};
  resumeItem_ = add("Resume Watching", actions.resume);
  resumeItem_->setVisible(false);
}

void QtTray::addRecentFires() {
  firesSeparator_ = menu_->addSeparator();
  firesSeparator_->setVisible(false);
}

void QtTray::setPaused(bool paused, const std::string& /*text*/) {
  for (QAction* item : pauseItems_) item->setVisible(!paused);
  if (resumeItem_) resumeItem_->setVisible(paused);
  // The tooltip is the status line's (setStatusLine), which says until when while paused.
}

// Replaces the whole list on each call. Lines given before the menu is built are dropped, not kept
// for later.
void QtTray::setRecentFires(const std::vector<std::string>& lines) {
  if (!firesSeparator_) return;
  for (QAction* item : fireItems_) {
    menu_->removeAction(item);
    // removeAction only takes the item out of the menu; without the delete, old lines would pile
    // up as children of the menu until it is destroyed.
    delete item;
  }
  fireItems_.clear();
  // Inserted after the separator, before whatever follows it, in the order given (newest first).
  const auto all = menu_->actions();
  const auto at = all.indexOf(firesSeparator_);
  // Looked up after the old lines are gone, so it is the item that follows the group. Inserting
  // each line before this same item keeps their order: A then B gives separator, A, B, next item.
  // A null pointer makes insertAction append.
  QAction* before = at + 1 < all.size() ? all.at(at + 1) : nullptr;
  for (const std::string& line : lines) {
    auto* item = new QAction(QString::fromStdString(line).replace(u'&', QStringLiteral("&&")), menu_.get());
    item->setEnabled(false);
    menu_->insertAction(before, item);
    fireItems_.push_back(item);
  }
  firesSeparator_->setVisible(!lines.empty());
}

}  // namespace gestly::app
