// Program in this process, on a private X server and session bus with a fake camera: it builds the real
// pieces, the fake comes in only through Overrides, the settings window it opens reaches the real camera
// list and login item, and every piece comes down again in order (run under AddressSanitizer as well).
#include "program/program.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "camera/fake_cameras.h"
#include "desktop_session.h"
#include "log/log.h"
#include "qt_wait.h"
#include "support.h"

namespace gestly::program {
namespace {

namespace fs = std::filesystem;
using gestly::testing::spinUntil;
using namespace std::chrono_literals;

// A control of the shown settings window.
template <typename T>
T* settingsControl(const char* name) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->windowTitle() != QStringLiteral("Gestly Settings") || !window->isVisible()) continue;
    if (auto* control = window->findChild<T*>(QString::fromLatin1(name))) return control;
  }
  return nullptr;
}

TEST(Program, BuildsTheRealPiecesWiresTheSettingsWindowAndTakesThemDownAgain) {
  const gestly::testing::XServer x;
  ASSERT_TRUE(x.ok());
  const gestly::testing::SessionBus bus;
  ASSERT_TRUE(bus.ok());
  const gestly::testing::PrivateHome home;
  const gestly::testing::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
  int argc = 1;
  char name[] = "program_tests";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);

  const camera::fakes::FakeCamera probe = camera::fakes::testPattern("program-probe", "Probe Camera", 15);
  std::vector<std::string> steps;
  Overrides overrides;
  overrides.beforeStart = [&] {
    steps.emplace_back("before start");
    camera::fakes::install();
    camera::fakes::plug(probe);
  };
  overrides.afterStart = [&](Program&) { steps.emplace_back("after start"); };
  {
    Program program(overrides);
    EXPECT_EQ(steps, (std::vector<std::string>{"before start", "after start"}));
    app::AppDelegate& delegate = program.delegate();
    ASSERT_TRUE(delegate.store().firstRun());
    EXPECT_TRUE(spinUntil(
        [&] { return delegate.live().camera() == ui::LiveStatus::Camera::watching("Probe Camera"); }, 30s))
        << gestly::testing::readFile(home.logFile());

    // A first run opens the settings window; its camera menu and login switch reach the real pieces.
    EXPECT_TRUE(spinUntil([] {
      auto* cameras = settingsControl<QComboBox>("cameraMenu");
      return cameras != nullptr && cameras->count() == 2 &&
             cameras->itemText(1) == QStringLiteral("Probe Camera");
    }));
    auto* login = settingsControl<QAbstractButton>("openAtLoginToggle");
    ASSERT_NE(login, nullptr);
    EXPECT_FALSE(login->isChecked());
    login->click();
    EXPECT_TRUE(fs::exists(home / "XDG_CONFIG_HOME/autostart/gestly.desktop"));
    EXPECT_TRUE(delegate.live().openAtLogin());

    // The own-gesture recorder's feed hears what the camera sees.
    int frames = 0;
    const dispatch::Subscription feed = program.sightFeed().feed()([&](const ui::HandFrame&) { ++frames; });
    EXPECT_TRUE(spinUntil([&] { return frames > 0; }, 10s));
  }
  // Every piece is down; what they wrote reaches the log.
  log::Log::flush();
  EXPECT_NE(gestly::testing::readFile(home.logFile()).find("watching with Probe Camera"), std::string::npos);
  camera::fakes::unplugAll();
}

}  // namespace
}  // namespace gestly::program
