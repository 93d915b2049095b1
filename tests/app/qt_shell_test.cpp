#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPixmap>
#include <QTest>
#include <string>
#include <vector>

#include "app/qt_tray.h"
#include "qt_app.h"

namespace gestly::app {
namespace {

using testing::qtApp;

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
    out.push_back({a->isSeparator() ? "---" : a->text().toStdString(), a->isCheckable(), a->isEnabled(),
                   a->shortcut().toString().toStdString()});
  }
  return out;
}

TEST(QtTray, StatusMenuHasTheItemsInOrderAndCallsTheActions) {
  qtApp();
  QtTray tray;
  std::vector<std::string> calls;
  tray.setHelpActions([&] { calls.emplace_back("help"); }, [&] { calls.emplace_back("about"); });
  tray.buildMenu({[&] { calls.emplace_back("watching"); }, [&] { calls.emplace_back("practice"); },
                  [&] { calls.emplace_back("settings"); }, [&] { calls.emplace_back("quit"); }});
  tray.setStatusLine("Tom & Jerry");
  tray.setWatchingChecked(true);
  tray.setPracticeChecked(false);

  const std::vector<MenuRow> expected{
      {"Watch for Gestures", true, true, ""},    {"Practice Mode", true, true, ""},
      {"Tom && Jerry", false, false, ""},        {"---", false, true, ""},
      {"Settings\u2026", false, true, "Ctrl+,"}, {"Help", false, true, ""},
      {"About Gestly", false, true, ""},         {"---", false, true, ""},
      {"Quit Gestly", false, true, "Ctrl+Q"}};
  EXPECT_EQ(rows(*tray.menu()), expected);
  const auto items = tray.menu()->actions();
  EXPECT_TRUE(items[0]->isChecked());
  EXPECT_FALSE(items[1]->isChecked());
  for (int i : {0, 1, 4, 5, 6, 8}) items[i]->trigger();
  EXPECT_EQ(calls, (std::vector<std::string>{"watching", "practice", "settings", "help", "about", "quit"}));
  // The icon's tooltip carries the status line.
  EXPECT_EQ(tray.toolTip(), QStringLiteral("Gestly: Tom & Jerry"));
}

TEST(QtTray, ShortcutsWorkWhileTheMenuIsOpen) {
  qtApp();
  QtTray tray;
  int quits = 0;
  int settings = 0;
  tray.buildMenu({{}, {}, [&] { ++settings; }, [&] { ++quits; }});
  auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyPress(tray.menu(), key, modifiers);
  };
  // An open menu has the keyboard: the keys reach it, not the application's shortcut map.
  press(Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_EQ(settings, 1);
  EXPECT_EQ(quits, 0);
  press(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits, 1);
}

TEST(QtTray, EverySymbolHasARenderableIcon) {
  qtApp();
  for (Symbol s : {Symbol::handRaised, Symbol::handRaisedSlash, Symbol::handWave, Symbol::handRaisedFill,
                   Symbol::exclamationTriangle}) {
    const QPixmap pixmap = symbolIcon(s).pixmap(22, 22);
    ASSERT_FALSE(pixmap.isNull()) << symbolName(s);
    const QImage image = pixmap.toImage();
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    EXPECT_GT(inked, 20) << symbolName(s);
  }
}

}  // namespace
}  // namespace gestly::app
