/*
 * Drives a real QtTray and checks what a user would see in its menu, tooltip and icon, and which
 * commands reach a connected recorder. The tests call qtApp() before they build any widget,
 * because Qt widgets need a QApplication. That one application is shared, so a change to it, such
 * as its palette, has to be undone before the test ends. The menu is read back through its
 * actions, either as a list of visible rows or as a single item looked up by title. The icon tests
 * work on cache keys and rendered pixels, so they hold no reference images.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "app/qt_tray.h"
#include "qt_app.h"
#include "recorded_commands.h"
#include "ui/form_widgets.h"

namespace gestly::app {
namespace {

using testing::qtApp;

// One visible menu item reduced to plain values, so that a whole menu is compared with one ==. A
// separator has the title "---".
struct MenuRow {
  std::string title;
  bool checkable;
  bool enabled;
  std::string shortcut;
  friend bool operator==(const MenuRow&, const MenuRow&) = default;
};

std::vector<MenuRow> rows(const QMenu& menu) {
  std::vector<MenuRow> out;
  for (QAction* a : menu.actions()) {
    // QMenu::actions() also returns hidden actions.
    if (!a->isVisible()) continue;  // what the user sees
    out.push_back({a->isSeparator() ? "---" : a->text().toStdString(), a->isCheckable(), a->isEnabled(),
                   a->shortcut().toString().toStdString()});
  }
  return out;
}

TEST(QtTray, StatusMenuHasTheItemsInOrderAndCallsTheActions) {
  qtApp();
  QtTray tray;
  ui::RecordedCommands commands;
  std::vector<std::string>& calls = commands.calls;
  // Help and About arrive through these callbacks and the other items through Commands. Both write
  // to the same list, so one comparison checks the order across the two routes.
  tray.setHelpActions([&] { calls.emplace_back("help"); }, [&] { calls.emplace_back("about"); });
  tray.buildMenu();
  const dispatch::Subscription connected = tray.commands.connect(commands);
  tray.setStatusLine("Tom & Jerry");
  tray.setWatchingChecked(true);
  tray.setPracticeChecked(false);

  // A single & in a Qt menu text marks a mnemonic, so "Tom & Jerry" has to be stored as "Tom &&
  // Jerry" to be shown as written. The tooltip has no mnemonics and is expected below with one &.
  // "Resume Watching" is not among the rows, as nothing is paused.
  const std::vector<MenuRow> expected{{"Watch for Gestures", true, true, ""},
                                      {"Practice Mode", true, true, ""},
                                      {"Pause for 15 Minutes", false, true, ""},
                                      {"Pause for 1 Hour", false, true, ""},
                                      {"Pause Until Gestly Restarts", false, true, ""},
                                      {"Tom && Jerry", false, true, ""},
                                      {"---", false, true, ""},
                                      {"Settings\u2026", false, true, "Ctrl+,"},
                                      {"Help", false, true, ""},
                                      {"About Gestly", false, true, ""},
                                      {"---", false, true, ""},
                                      {"Quit Gestly", false, true, "Ctrl+Q"}};
  EXPECT_EQ(rows(*tray.menu()), expected);
  const auto actions = tray.menu()->actions();
  EXPECT_TRUE(actions[0]->isChecked());
  EXPECT_FALSE(actions[1]->isChecked());
  for (QAction* a : actions) {
    // The pause items are left out because they would add entries of their own; they have their
    // own test. The status line is not left out: it is triggered like the rest, and the six
    // expected calls show that it adds nothing.
    if (a->isVisible() && a->isEnabled() && !a->isSeparator() &&
        !a->text().startsWith(QStringLiteral("Pause")))
      a->trigger();
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"watching", "practice", "settings", "help", "about", "quit"}));
  // The icon's tooltip carries the status line.
  EXPECT_EQ(tray.toolTip(), QStringLiteral("Gestly: Tom & Jerry"));
}

TEST(QtTray, ShortcutsWorkWhileTheMenuIsOpen) {
  qtApp();
  QtTray tray;
  ui::RecordedCommands commands;
  tray.buildMenu();
  const dispatch::Subscription connected = tray.commands.connect(commands);
  auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
    // The event is sent to the menu widget itself, so the test needs neither a popup nor keyboard
    // focus.
    QTest::keyPress(tray.menu(), key, modifiers);
  };
  // An open menu has the keyboard: the keys reach it, not the application's shortcut map.
  press(Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_EQ(commands.calls, (std::vector<std::string>{"settings"}));
  press(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(commands.calls, (std::vector<std::string>{"settings", "quit"}));
}

// Finds an item by its exact menu text, hidden ones included, so a caller can ask whether it is
// visible. An & in the title must be given doubled, as the menu stores it. Returns nullptr when no
// item matches.
QAction* item(const QtTray& tray, const char* title) {
  for (QAction* a : tray.menu()->actions()) {
    if (a->text() == QString::fromUtf8(title)) return a;
  }
  return nullptr;
}

TEST(QtTray, PauseItemsGiveWayToResumeWhilePausedAndRecentFiresFollowTheStatusLine) {
  qtApp();
  QtTray tray;
  ui::RecordedCommands commands;
  const std::vector<std::string>& calls = commands.calls;
  tray.buildMenu();
  const dispatch::Subscription connected = tray.commands.connect(commands);
  for (const char* title : {"Pause for 15 Minutes", "Pause for 1 Hour", "Pause Until Gestly Restarts"}) {
    // Fatal on purpose: item() may return nullptr, and the next line dereferences it.
    ASSERT_NE(item(tray, title), nullptr) << title;
    item(tray, title)->trigger();
  }
  // The timed items pass seconds: 15 * 60 = 900 and 60 * 60 = 3600. The pause until restart is a
  // separate command without a duration.
  EXPECT_EQ(calls, (std::vector<std::string>{"pause 900", "pause 3600", "until restart"}));

  tray.setStatusLine("Paused until 14:30");
  tray.setPaused(true, "Paused until 14:30");
  std::vector<std::string> shown;
  for (const MenuRow& row : rows(*tray.menu())) shown.push_back(row.title);
  // One resume item takes the place of three pause items, so the status line moves up from the
  // sixth visible row to the fourth. The pause text equals the status line here, and the tooltip
  // must still show it once.
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 4),
            (std::vector<std::string>{"Watch for Gestures", "Practice Mode", "Resume Watching",
                                      "Paused until 14:30"}));
  EXPECT_EQ(tray.toolTip(), QStringLiteral("Gestly: Paused until 14:30"));
  item(tray, "Resume Watching")->trigger();
  EXPECT_EQ(calls.back(), "resume");
  // As the program resumes: the new status line first, then the pause state; the tooltip keeps the line.
  tray.setStatusLine("Watching");
  tray.setPaused(false, "");
  EXPECT_EQ(tray.toolTip(), QStringLiteral("Gestly: Watching"));
  EXPECT_FALSE(item(tray, "Resume Watching")->isVisible());
  EXPECT_TRUE(item(tray, "Pause for 1 Hour")->isVisible());

  // Fires: after the status line and a separator, newest first; replaced, not added up.
  tray.setStatusLine("Last");
  tray.setRecentFires({"14:31  b", "14:30  a"});
  // The second call repeats two lines of the first. Were the lists added up, five fires would
  // follow the status line, and the separator expected at last[5] would not be there.
  tray.setRecentFires({"14:32  c & d", "14:31  b", "14:30  a"});
  const std::vector<MenuRow> menu = rows(*tray.menu());
  const auto last =
      std::find_if(menu.begin(), menu.end(), [](const MenuRow& r) { return r.title == "Last"; });
  ASSERT_NE(last, menu.end());
  // Six rows are read from here: the status line, a separator, three fires and a separator. The
  // check must be fatal, or last[5] could read past the end of the vector.
  ASSERT_GE(menu.end() - last, 6);
  EXPECT_EQ(last[1].title, "---");
  EXPECT_EQ(last[2], (MenuRow{"14:32  c && d", false, true, ""}));
  EXPECT_EQ(last[3].title, "14:31  b");
  EXPECT_EQ(last[4].title, "14:30  a");
  EXPECT_EQ(last[5].title, "---");
  tray.setRecentFires({});
  const std::vector<MenuRow> empty = rows(*tray.menu());
  // Without fires their separator goes too, which leaves the two that the menu has when it is
  // first built.
  EXPECT_EQ(std::count_if(empty.begin(), empty.end(), [](const MenuRow& r) { return r.title == "---"; }), 2);
}

TEST(QtTray, EverySymbolHasARenderableIcon) {
  qtApp();
  for (Symbol s : {Symbol::watching, Symbol::off, Symbol::practice, Symbol::fired, Symbol::problem}) {
    const QPixmap pixmap = symbolIcon(s).pixmap(22, 22);
    ASSERT_FALSE(pixmap.isNull()) << symbolName(s);
    const QImage image = pixmap.toImage();
    // A pixmap can be valid and still fully transparent, so the isNull check is not enough.
    // Counting pixels with any alpha shows that something was drawn.
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    EXPECT_GT(inked, 20) << symbolName(s);
  }
}

// Every gesture flashes the tray symbol and puts it back. The same symbol must come back as the same icon:
// a fresh one is drawn again and cached under a new key, so the pixmap cache grew with every gesture.
TEST(QtTray, ASymbolShownAgainIsTheSameIcon) {
  qtApp();
  QtTray tray;
  // A new tray already shows the watching symbol: the loop below expects
  // setSymbol(Symbol::watching) to give this same key. Two icons drawn alike still have different
  // cache keys, so equal keys mean the icon was reused, not redrawn.
  const qint64 resting = tray.icon().cacheKey();
  tray.setSymbol(Symbol::fired);
  const qint64 flashed = tray.icon().cacheKey();
  EXPECT_NE(flashed, resting);
  for (int i = 0; i < 3; ++i) {
    tray.setSymbol(Symbol::watching);
    EXPECT_EQ(tray.icon().cacheKey(), resting);
    tray.setSymbol(Symbol::fired);
    EXPECT_EQ(tray.icon().cacheKey(), flashed);
  }
}

// The symbols are drawn in the theme's text colour, so they read on a light panel and a dark one alike (a
// fixed light grey read 1.3:1 on a light panel), and are drawn again when the theme changes.
TEST(QtTray, SymbolsReadOnTheThemesPanelAndFollowItsChange) {
  qtApp();
  // The palette belongs to the application that all tests share and is put back on the last line.
  // Use only EXPECT in this test: a failing ASSERT returns at once and would leave the changed
  // palette to later tests.
  const QPalette saved = QApplication::palette();
  QPalette light = QApplication::style()->standardPalette();
  light.setColor(QPalette::Window, QColor(0xf0, 0xf0, 0xf0));
  light.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
  QPalette dark = light;
  dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
  dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
  // The least contrast of the icon's solid ink with the panel.
  const auto weakestInk = [](const QIcon& icon, const QColor& panel) {
    const QImage image = icon.pixmap(22, 22).toImage();
    // 21:1 is the highest contrast ratio possible, so the first solid pixel can only lower it. An
    // icon with ten solid pixels or fewer gives 0 instead, or a blank one would pass with 21.
    double weakest = 21;
    int solid = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Partly transparent edge pixels blend with the panel when shown, so their stored colour
        // does not tell how they read.
        if (c.alpha() < 255) continue;
        ++solid;
        weakest = std::min(weakest, ui::contrastRatio(c, panel));
      }
    }
    return solid > 10 ? weakest : 0.0;
  };

  QApplication::setPalette(light);
  QtTray tray;
  for (Symbol s : {Symbol::watching, Symbol::off, Symbol::practice, Symbol::fired, Symbol::problem}) {
    EXPECT_GE(weakestInk(symbolIcon(s), light.color(QPalette::Window)), 4.5) << "light " << symbolName(s);
    // The dark colour is passed in while the application is still light, which checks the drawing
    // alone. Whether the tray follows a palette change by itself is checked after the loop.
    EXPECT_GE(weakestInk(symbolIcon(s, symbolColour(dark)), dark.color(QPalette::Window)), 4.5)
        << "dark " << symbolName(s);
  }
  EXPECT_GE(weakestInk(tray.icon(), light.color(QPalette::Window)), 4.5);
  QApplication::setPalette(dark);
  // Lets Qt deliver the events that the palette change has posted before the icon is read again.
  QCoreApplication::processEvents();
  EXPECT_GE(weakestInk(tray.icon(), dark.color(QPalette::Window)), 4.5)
      << "the icon did not follow the theme";
  QApplication::setPalette(saved);
}

// The status line and the recent fires are the menu's feedback: drawn in its text colour, not a disabled
// item's grey, and doing nothing when clicked.
TEST(QtTray, InformingLinesAreReadableAndDoNothing) {
  qtApp();
  QtTray tray;
  ui::RecordedCommands commands;
  tray.buildMenu();
  const dispatch::Subscription connected = tray.commands.connect(commands);
  tray.setStatusLine("Watching");
  tray.setRecentFires({"14:31  Open Palm"});
  // popup() shows the menu and returns, where exec() would block until it is closed. The labels
  // have to be on screen, because the loop below skips those that are not visible.
  tray.menu()->popup({0, 0});
  QCoreApplication::processEvents();
  const QList<QLabel*> lines = tray.menu()->findChildren<QLabel*>(QStringLiteral("infoLine"));
  QStringList texts;
  for (QLabel* line : lines) {
    if (!line->isVisible()) continue;
    texts << line->text();
    EXPECT_TRUE(line->isEnabled()) << line->text().toStdString();
    const QPalette& palette = line->palette();
    // The Active group is named so that the result does not depend on whether the menu's window is
    // active at this moment.
    const double ratio = ui::contrastRatio(palette.color(QPalette::Active, line->foregroundRole()),
                                           tray.menu()->palette().color(QPalette::Base));
    EXPECT_GE(ratio, 4.5) << line->text().toStdString();
  }
  EXPECT_EQ(texts, (QStringList{QStringLiteral("Watching"), QStringLiteral("14:31  Open Palm")}));
  for (QAction* a : tray.menu()->actions()) {
    if (a->text() == QStringLiteral("Watching") || a->text().startsWith(QStringLiteral("14:31")))
      a->trigger();
  }
  EXPECT_TRUE(commands.calls.empty());
  tray.menu()->close();
}

}  // namespace
}  // namespace gestly::app
