// The settings window's frame with a stand-in content: its title, size, menu bar and focus.
#include "ui/settings_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <chrono>
#include <string>
#include <vector>

#include "settings/settings_store.h"
#include "ui_fixture.h"

namespace gestly::ui {
namespace {

using recognition::Pose;
using testing::spinUntil;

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

TEST(SettingsWindow, IsTitledSizedAndCarriesTheMainMenu) {
  gestly::testing::TempDir dir;
  settings::FixedDictationQuery query(false);
  settings::SettingsStore store(query, dir / "settings.json");
  LiveStatus live(false, false);
  int closes = 0;
  int opens = 0;
  QWidget* content = nullptr;
  auto factory = makeSettingsWindowFactory([&](const SettingsWindowParts&) {
    content = new QWidget;
    new QLineEdit(content);  // the kind of control that would take the focus first
    return content;
  });
  auto window = factory(SettingsWindowParts{store, live, [](Pose) {}, [&] { ++closes; },
                                            MenuActions{{}, {}, [&] { ++opens; }, {}}});
  ASSERT_NE(content, nullptr);
  auto* frame = qobject_cast<QMainWindow*>(content->window());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("Gestly Settings"));
  EXPECT_EQ(frame->size(), QSize(560, 760));
  EXPECT_FALSE(window->isVisible());

  std::vector<std::string> menus;
  std::vector<MenuRow> items;
  for (QAction* top : frame->menuBar()->actions()) {
    menus.push_back(top->text().toStdString());
    for (const MenuRow& r : rows(*top->menu())) items.push_back(r);
  }
  EXPECT_EQ(menus, (std::vector<std::string>{"Gestly", "Edit", "Window"}));
  const std::vector<MenuRow> expected{{"Settings\u2026", false, true, "Ctrl+,"},
                                      {"Quit Gestly", false, true, "Ctrl+Q"},
                                      {"Undo", false, true, "Ctrl+Z"},
                                      {"Redo", false, true, "Ctrl+Shift+Z"},
                                      {"Cut", false, true, "Ctrl+X"},
                                      {"Copy", false, true, "Ctrl+C"},
                                      {"Paste", false, true, "Ctrl+V"},
                                      {"Select All", false, true, "Ctrl+A"},
                                      {"Close", false, true, "Ctrl+W"},
                                      {"Minimize", false, true, "Ctrl+M"}};
  EXPECT_EQ(items, expected);

  window->present();
  EXPECT_TRUE(window->isVisible());
  spinUntil([&] { return QApplication::activeWindow() == frame; }, std::chrono::seconds(2));
  ASSERT_NE(content->findChild<QLineEdit*>(), nullptr);
  EXPECT_FALSE(content->findChild<QLineEdit*>()->hasFocus()) << "no control has the focus at first";
  frame->menuBar()->actions()[0]->menu()->actions()[0]->trigger();
  EXPECT_EQ(opens, 1);
  frame->menuBar()->actions()[2]->menu()->actions()[0]->trigger();  // Window > Close
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(window->isVisible());
  window->present();  // closing only hid it
  EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace gestly::ui
