// The real settings window on the test's X server: the shell's window frame with its menu bar, and the
// settings view inside it, built from a Rig.
#pragma once

#include <QApplication>
#include <QMainWindow>
#include <memory>

#include "recorded_commands.h"
#include "ui/gesture_row.h"
#include "ui/settings_view.h"
#include "ui/settings_window.h"
#include "ui_fixture.h"

namespace gestly::ui::testing {

struct WindowRig : Rig {
  RecordedCommands commands;
  int closes = 0;
  std::unique_ptr<SettingsWindow> window;
  QMainWindow* frame = nullptr;
  SettingsView* view = nullptr;

  explicit WindowRig(const std::function<void(settings::Settings&)>& start = {}) : Rig(start) {
    window = makeSettingsWindowFactory(makeSettingsContent(services()))(
        SettingsWindowParts{*store, live, test(), [this] { ++closes; }, commands});
    // One rig lives at a time, so the one settings frame on the display is this rig's.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* candidate = qobject_cast<QMainWindow*>(top);
      if (candidate == nullptr) continue;
      if (QWidget* content = candidate->findChild<QWidget*>(QStringLiteral("settingsView"))) {
        frame = candidate;
        view = static_cast<SettingsView*>(content);
      }
    }
    // Shown, as the user meets it; mouse clicks need a window on the display.
    window->present();
    spinUntil([&] { return frame->isVisible() && frame->windowHandle() != nullptr; });
  }

  // Shows the window and waits until it has the keyboard.
  bool present() {
    window->present();
    return spinUntil([&] { return frame->isActiveWindow(); });
  }

  template <typename T = QWidget>
  T* find(const char* name) const {
    return view->findChild<T*>(QString::fromLatin1(name));
  }
};

}  // namespace gestly::ui::testing
