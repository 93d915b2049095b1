#include "app/qt_tray.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QWidgetAction>
#include <utility>

namespace gestly::app {

QColor symbolColour(const QPalette& palette) {
  // The panel takes the desktop's light or dark theme, and the theme's text reads on it.
  return palette.color(QPalette::Active, QPalette::WindowText);
}

QIcon symbolIcon(Symbol symbol, const QColor& colour) {
  const auto name = symbolName(symbol);
  QFile file(QStringLiteral(":/gestly/icons/") +
             QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + QStringLiteral(".svg"));
  QByteArray svg;
  if (file.open(QIODevice::ReadOnly)) svg = file.readAll();
  // The pictures are drawn in one placeholder grey, replaced by the colour asked for.
  svg.replace("#bebebe", colour.name(QColor::HexRgb).toLatin1());
  QSvgRenderer renderer(svg);
  QIcon icon;
  // The sizes trays ask for, at scale 1 and 2.
  for (const int size : {16, 22, 24, 32, 44, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  // Monochrome symbolic icons: desktops that recolour masks may do so.
  icon.setIsMask(true);
  return icon;
}

QIcon symbolIcon(Symbol symbol) {
  return symbolIcon(symbol, symbolColour(QGuiApplication::palette()));
}

namespace {

// Draws the icons again when the desktop's theme (and with it the panel) turns light or dark.
class ThemeWatch final : public QObject {
 public:
  ThemeWatch(QObject* owner, std::function<void()> changed) : QObject(owner), changed_(std::move(changed)) {
    QCoreApplication::instance()->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // A filter on the application sees every event of the program: the cheap test first.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance())
      changed_();
    return false;
  }

 private:
  std::function<void()> changed_;
};

// A line of the menu that only informs (the status, the recent fires): drawn in the menu's text colour,
// readable, unlike a disabled item's grey, with no highlight under the pointer, and doing nothing. Its
// action keeps the text for menus drawn by the desktop (a StatusNotifierItem's), where it is a plain item.
class InfoLine final : public QWidgetAction {
 public:
  explicit InfoLine(QMenu* menu) : QWidgetAction(menu) {
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("infoLine"));
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::Text);  // as the items draw their titles
    // Lined up with the items' titles, past the column of check marks.
    QStyleOptionMenuItem option;
    option.initFrom(menu);
    const int margin = menu->style()->pixelMetric(QStyle::PM_MenuHMargin, &option, menu);
    const int checkColumn = menu->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, menu);
    label->setContentsMargins(margin + checkColumn + 14, 3, 12, 3);
    setDefaultWidget(label);
  }

  void setLine(const QString& text) {
    // A lone '&' in a menu title would turn into a keyboard mnemonic and vanish.
    setText(QString(text).replace(u'&', QStringLiteral("&&")));
    static_cast<QLabel*>(defaultWidget())->setText(text);
  }
};

// The item calls `method` with `args` on whoever is connected to the tray's commands when it is picked.
template <typename... Params, typename... Args>
void command(QAction* item, dispatch::Listeners<ui::MenuCommands>& commands,
             void (ui::MenuCommands::*method)(Params...), Args... args) {
  QObject::connect(item, &QAction::triggered, item,
                   [&commands, method, args...] { commands.notify(method, args...); });
}

}  // namespace

QtTray::QtTray() : menu_(std::make_unique<QMenu>()), icon_(std::make_unique<QSystemTrayIcon>()) {
  icon_->setIcon(iconFor(symbol_));
  new ThemeWatch(menu_.get(), [this] {
    icons_.clear();
    icon_->setIcon(iconFor(symbol_));
  });
  icon_->setToolTip(QStringLiteral("Gestly"));
}

QtTray::~QtTray() = default;

void QtTray::buildMenu() {
  watchingItem_ = menu_->addAction(QCoreApplication::translate("Tray", "Watch for Gestures"));
  watchingItem_->setCheckable(true);
  command(watchingItem_, commands, &Commands::toggleWatching);
  practiceItem_ = menu_->addAction(QCoreApplication::translate("Tray", "Practice Mode"));
  practiceItem_->setCheckable(true);
  command(practiceItem_, commands, &Commands::togglePractice);
  addPauseItems();
  statusLine_ = new InfoLine(menu_.get());
  menu_->addAction(statusLine_);
  addRecentFires();
  menu_->addSeparator();
  QAction* settings = menu_->addAction(QCoreApplication::translate("Tray", "Settings…"));
  settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
  command(settings, commands, &Commands::openSettings);
  addHelpItems();
  menu_->addSeparator();
  QAction* quit = menu_->addAction(QCoreApplication::translate("Tray", "Quit Gestly"));
  quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
  command(quit, commands, &Commands::quit);
  keepShortcutsWhileOpen();

  icon_->setContextMenu(menu_.get());
  // A left click opens the same menu: on an XEmbed tray only the right button would otherwise.
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, menu_.get(),
                   [menu = menu_.get()](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger) menu->popup(QCursor::pos());
                   });
  show();
}

void QtTray::setHelpActions(std::function<void()> help, std::function<void()> about) {
  help_ = std::move(help);
  about_ = std::move(about);
}

void QtTray::addHelpItems() {
  QAction* help = menu_->addAction(QCoreApplication::translate("Tray", "Help"));
  help->setObjectName(QStringLiteral("helpItem"));
  if (help_) QObject::connect(help, &QAction::triggered, help, [action = help_] { action(); });
  QAction* about = menu_->addAction(QCoreApplication::translate("Tray", "About Gestly"));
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
  // Without a StatusNotifierItem host Qt falls back to an XEmbed icon, which waits for a tray to appear
  // later on X11 and is of no use anywhere else (on Wayland it only warns that the X11 tray signal is
  // missing). Only X11 is worth the wait.
  if (QGuiApplication::platformName() != QLatin1String("xcb") && !QSystemTrayIcon::isSystemTrayAvailable())
    return;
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

void QtTray::setStatusLine(const std::string& text) {
  if (statusLine_) static_cast<InfoLine*>(statusLine_)->setLine(QString::fromStdString(text));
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

void QtTray::addPauseItems() {
  auto add = [this](const char* title, auto... call) {
    QAction* item = menu_->addAction(QCoreApplication::translate("Tray", title));
    command(item, commands, call...);
    return item;
  };
  pauseItems_ = {add(QT_TRANSLATE_NOOP("Tray", "Pause for 15 Minutes"), &Commands::pauseFor, 15.0 * 60),
                 add(QT_TRANSLATE_NOOP("Tray", "Pause for 1 Hour"), &Commands::pauseFor, 60.0 * 60),
                 add(QT_TRANSLATE_NOOP("Tray", "Pause Until Gestly Restarts"), &Commands::pauseUntilRestart)};
  resumeItem_ = add(QT_TRANSLATE_NOOP("Tray", "Resume Watching"), &Commands::resume);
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

void QtTray::setRecentFires(const std::vector<std::string>& lines) {
  if (!firesSeparator_) return;
  for (QAction* item : fireItems_) {
    menu_->removeAction(item);
    delete item;
  }
  fireItems_.clear();
  // Inserted after the separator, before whatever follows it, in the order given (newest first).
  const auto all = menu_->actions();
  const auto at = all.indexOf(firesSeparator_);
  QAction* before = at + 1 < all.size() ? all.at(at + 1) : nullptr;
  for (const std::string& line : lines) {
    auto* item = new InfoLine(menu_.get());
    item->setLine(QString::fromStdString(line));
    menu_->insertAction(before, item);
    fireItems_.push_back(item);
  }
  firesSeparator_->setVisible(!lines.empty());
}

}  // namespace gestly::app
