#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPixmap>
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
  tray.buildMenu({[&] { calls.emplace_back("watching"); }, [&] { calls.emplace_back("practice"); },
                  [&] { calls.emplace_back("settings"); }, [&] { calls.emplace_back("quit"); }});
  tray.setStatusLine("Tom & Jerry");
  tray.setWatchingChecked(true);
  tray.setPracticeChecked(false);

  const std::vector<MenuRow> expected{
      {"Watch for Gestures", true, true, ""},    {"Practice Mode", true, true, ""},
      {"Tom && Jerry", false, false, ""},        {"---", false, true, ""},
      {"Settings\u2026", false, true, "Ctrl+,"}, {"---", false, true, ""},
      {"Quit Gestly", false, true, "Ctrl+Q"}};
  EXPECT_EQ(rows(*tray.menu()), expected);
  const auto actions = tray.menu()->actions();
  EXPECT_TRUE(actions[0]->isChecked());
  EXPECT_FALSE(actions[1]->isChecked());
  for (int i : {0, 1, 4, 6}) actions[i]->trigger();
  EXPECT_EQ(calls, (std::vector<std::string>{"watching", "practice", "settings", "quit"}));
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

// Every gesture flashes the tray symbol and puts it back. The same symbol must come back as the same icon:
// a fresh one is drawn again and cached under a new key, so the pixmap cache grew with every gesture.
TEST(QtTray, ASymbolShownAgainIsTheSameIcon) {
  qtApp();
  QtTray tray;
  const qint64 resting = tray.icon().cacheKey();
  tray.setSymbol(Symbol::handRaisedFill);
  const qint64 flashed = tray.icon().cacheKey();
  EXPECT_NE(flashed, resting);
  for (int i = 0; i < 3; ++i) {
    tray.setSymbol(Symbol::handRaised);
    EXPECT_EQ(tray.icon().cacheKey(), resting);
    tray.setSymbol(Symbol::handRaisedFill);
    EXPECT_EQ(tray.icon().cacheKey(), flashed);
  }
}

}  // namespace
}  // namespace gestly::app
