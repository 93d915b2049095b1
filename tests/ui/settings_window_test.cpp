// The settings window's frame with a stand-in content: its title, size, shortcuts, place on screen and focus.
#include "ui/settings_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "fixed_url_handler_query.h"
#include "recorded_commands.h"
#include "settings/settings_store.h"
#include "ui/window_fit.h"
#include "ui_fixture.h"

namespace gestly::ui {
namespace {

using recognition::Pose;
using testing::spinUntil;

// What the test compares of one action. The defaulted equality lets a whole list be checked at
// once, including its order and length.
struct MenuRow {
  std::string title;
  bool checkable;
  bool enabled;
  std::string shortcut;
  friend bool operator==(const MenuRow&, const MenuRow&) = default;
};

TEST(SettingsWindow, IsTitledSizedAndHasTheMainMenuShortcutsButNoMenuBar) {
  gestly::testing::TempDir dir;
  settings::FixedUrlHandlerQuery query(false);
  settings::SettingsStore store(query, dir / "settings.json");
  LiveStatus live(false, false);
  int closes = 0;
  RecordedCommands commands;
  QWidget* content = nullptr;
  // The content is made only when the factory is called, so the captured pointer stays null until
  // then and the check after the call shows that the callback ran.
  auto factory = makeSettingsWindowFactory([&](const SettingsWindowParts&) {
    content = new QWidget;
    new QLineEdit(content);  // the kind of control that would take the focus first
    return content;
  });
  // The window is declared after the store, the live status and the commands, so it is destroyed
  // before them.
  auto window = factory(SettingsWindowParts{store, live, [](Pose, TestDone) {}, [&] { ++closes; }, commands});
  ASSERT_NE(content, nullptr);
  auto* frame = qobject_cast<QMainWindow*>(content->window());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("Gestly Settings"));
  const QRect screen = frame->screen()->availableGeometry();
  EXPECT_EQ(frame->width(), 560);
  // 760 high where there is room, otherwise 40 less than the free height: a free height of 768
  // gives 728.
  EXPECT_EQ(frame->height(), std::min(760, screen.height() - 40));
  EXPECT_TRUE(screen.contains(frame->geometry())) << "the whole window is on screen";
  EXPECT_FALSE(window->isVisible());

  EXPECT_EQ(frame->findChild<QMenuBar*>(), nullptr) << "a Linux settings window has no menu bar";
  std::vector<MenuRow> shortcuts;
  // The actions hang on the frame itself. With no menu bar to carry them, that is what makes their
  // shortcuts work while this window is active.
  for (QAction* a : frame->actions()) {
    EXPECT_EQ(a->shortcutContext(), Qt::WindowShortcut);
    shortcuts.push_back(
        {a->text().toStdString(), a->isCheckable(), a->isEnabled(), a->shortcut().toString().toStdString()});
  }
  EXPECT_EQ(shortcuts, (std::vector<MenuRow>{{"Settings\u2026", false, true, "Ctrl+,"},
                                             {"Quit Gestly", false, true, "Ctrl+Q"},
                                             {"Close", false, true, "Ctrl+W"}}));

  window->present();
  EXPECT_TRUE(window->isVisible());
  // Qt reports focus only in the active window, so activation is awaited first. The result is not
  // asserted; after two seconds the test goes on either way.
  testing::spinUntil([&] { return QApplication::activeWindow() == frame; }, std::chrono::seconds(2));
  ASSERT_NE(content->findChild<QLineEdit*>(), nullptr);
  EXPECT_FALSE(content->findChild<QLineEdit*>()->hasFocus()) << "no control has the focus at first";
  // The indexes follow the order checked above: settings, quit, close.
  frame->actions()[0]->trigger();
  EXPECT_EQ(commands.calls, (std::vector<std::string>{"settings"}));
  frame->actions()[1]->trigger();
  EXPECT_EQ(commands.calls, (std::vector<std::string>{"settings", "quit"}));
  frame->actions()[2]->trigger();  // Close
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(window->isVisible());
  frame->move(screen.topLeft() + QPoint(10, 10));  // where the user left it
  const QSize size = frame->size();
  window->present();  // closing only hid it
  EXPECT_TRUE(window->isVisible());
  // pos() includes the title bar and borders, so placing the window by its inner geometry would
  // shift it each time it is shown again.
  EXPECT_EQ(frame->pos(), screen.topLeft() + QPoint(10, 10));
  EXPECT_EQ(frame->size(), size) << "shown again where it was";
}

TEST(WindowFit, KeepsTheWholeFramedWindowInsideTheFreeArea) {
  // The wanted, minimum and expected sizes are those of the content without the window's frame;
  // the margins are added only to work out what fits.
  struct Case {
    const char* what;
    QSize wanted, minimum;
    QMargins frame;
    QRect available;
    QRect expected;
  };
  const QMargins frame{4, 30, 4, 4};
  // The frame adds 8 to the width and 34 to the height, so 560x760 takes up 568x794. In 1280x800
  // that leaves 712 and 6 to share: x is 356 + 4 = 360, y is 3 + 30 = 33. On the short screen the
  // height becomes 488 - 34 = 454. Where even the minimum is too big, the window starts at the
  // area's top left corner, 100 + 4 and 50 + 30, and runs over at the right and bottom.
  const Case cases[] = {
      {"room to spare: wanted size, centred",
       {560, 760},
       {560, 300},
       frame,
       {0, 0, 1280, 800},
       {360, 33, 560, 760}},
      // 1366x768 at scale 1.5 is 910x512 in Qt's units; a panel takes 24 of them at the top.
      {"short screen: as high as the area holds",
       {560, 760},
       {560, 300},
       frame,
       {0, 24, 910, 488},
       {175, 54, 560, 454}},
      {"narrow screen: as wide as it holds",
       {560, 760},
       {300, 300},
       frame,
       {0, 0, 500, 1000},
       {4, 133, 492, 760}},
      {"below the minimum: the title bar stays on screen",
       {560, 760},
       {560, 300},
       frame,
       {100, 50, 400, 200},
       {104, 80, 560, 300}},
      {"a second screen to the right",
       {560, 760},
       {560, 300},
       frame,
       {1280, 0, 1920, 1080},
       {1960, 173, 560, 760}},
  };
  for (const Case& c : cases) {
    // The area's own origin counts too: on the second screen x is 1280 + (1920 - 568) / 2 + 4 =
    // 1960.
    EXPECT_EQ(fitOnScreen(c.wanted, c.minimum, c.frame, c.available), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace gestly::ui
