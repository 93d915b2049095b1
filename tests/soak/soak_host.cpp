// gestly-soak-host: the Gestly program built from the same code, for the soak test only.
//
// Before start-up it installs the fake camera provider and plugs "Soak Camera A", a slideshow of an open
// palm for one slide time and no hand for two (slides from $GESTLY_SOAK_SLIDES, each shown for
// $GESTLY_SOAK_SLIDE_SECONDS), so that a short hold fires and the hand is seen lowered before it comes
// back. Once running it answers the test on the session bus (service "org.gestly.Soak", object "/soak"):
// the tray menu's items, triggering one of them, closing the settings window, plugging or unplugging the
// cameras "a" and "b", clicking a gesture's Test button ("Test" <pose raw value>, false while a test still
// runs) and the allocator's figures ("Heap": bytes in use and bytes held from the system, as two numbers).
// Never installed.
#include <malloc.h>

#include <QApplication>
#include <QPushButton>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "camera/fake_cameras.h"
#include "slideshow_camera.h"
#include "test_host.h"

namespace {

using gestly::camera::fakes::FakeCamera;

std::map<std::string, FakeCamera>& cameras() {
  static std::map<std::string, FakeCamera> all;
  return all;
}

// The Test button of the row of `pose` in the shown settings window, if any.
QPushButton* testButton(const QString& pose) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->windowTitle() != QStringLiteral("Gestly Settings") || !window->isVisible()) continue;
    if (auto* row = window->findChild<QWidget*>(pose))
      return row->findChild<QPushButton*>(QStringLiteral("test"));
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const char* slides = std::getenv("GESTLY_SOAK_SLIDES");
  const char* seconds = std::getenv("GESTLY_SOAK_SLIDE_SECONDS");
  if (slides == nullptr || seconds == nullptr) {
    std::fputs("gestly-soak-host: GESTLY_SOAK_SLIDES and GESTLY_SOAK_SLIDE_SECONDS are needed\n", stderr);
    return 2;
  }
  const std::filesystem::path folder = slides;
  const std::vector<std::filesystem::path> photos = gestly::demo::defaultSlides();
  for (const std::string key : {"a", "b"}) {
    std::string error;
    auto camera =
        gestly::demo::slideshow("soak-" + key, "Soak Camera " + std::string(key == "a" ? "A" : "B"),
                                {photos[0], photos[1], photos[1]}, std::atof(seconds), folder, 15, &error);
    if (!camera) {
      std::fprintf(stderr, "gestly-soak-host: %s\n", error.c_str());
      return 2;
    }
    cameras().emplace(key, *camera);
  }

  gestly::testing::TestHost host;
  host.service = QStringLiteral("org.gestly.Soak");
  host.object = QStringLiteral("/soak");
  host.plugCameras = [] { gestly::camera::fakes::plug(cameras().at("a")); };
  host.moreMembers = [](const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    const QString argument =
        message.arguments().isEmpty() ? QString() : message.arguments().constFirst().toString();
    if (member == QStringLiteral("Trim")) {
      // Gives the allocator's free pages back, so that resident memory shows what is in use: a large block
      // freed in the middle of the heap (a window's backing store, a frame) otherwise stays resident.
      malloc_trim(0);
      return connection.send(message.createReply(true));
    }
    if (member == QStringLiteral("Heap")) {
      const struct mallinfo2 heap = mallinfo2();
      return connection.send(message.createReply(
          QStringLiteral("%1 %2").arg(heap.uordblks + heap.hblkhd).arg(heap.arena + heap.hblkhd)));
    }
    if (member == QStringLiteral("Test")) {
      // A press while the last test still runs is refused, as the button is; the caller asks again.
      QPushButton* button = testButton(argument);
      const bool pressed = button != nullptr && button->isEnabled();
      if (pressed) button->click();
      return connection.send(message.createReply(pressed));
    }
    if (member != QStringLiteral("Plug") && member != QStringLiteral("Unplug")) return false;
    const auto camera = cameras().find(argument.toStdString());
    if (camera == cameras().end()) return connection.send(message.createReply(false));
    if (member == QStringLiteral("Plug")) {
      gestly::camera::fakes::plug(camera->second);
    } else {
      gestly::camera::fakes::unplug(camera->second.serial);
    }
    return connection.send(message.createReply(true));
  };
  return gestly::testing::runTestHost(argc, argv, host);
}
