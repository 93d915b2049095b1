// gestly-soak-host: the Gestly program built from the same code, for the soak test only.
//
// Before start-up it installs the fake camera provider and plugs "Soak Camera A", a slideshow of an open
// palm and no hand (slides from $GESTLY_SOAK_SLIDES, each shown for $GESTLY_SOAK_SLIDE_SECONDS). Once
// running it answers the test on the session bus (service "org.gestly.Soak", object "/soak"): the tray
// menu's items, triggering one of them, closing the settings window, and plugging or unplugging the
// cameras "a" and "b". Never installed.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMenu>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/gestly_main.h"
#include "app/qt_tray.h"
#include "camera/fake_cameras.h"
#include "slideshow_camera.h"
#include "ui/settings_view.h"

namespace {

using gestly::app::QtTray;
using gestly::camera::fakes::FakeCamera;

std::map<std::string, FakeCamera>& cameras() {
  static std::map<std::string, FakeCamera> all;
  return all;
}

class Probe final : public QDBusVirtualObject {
 public:
  explicit Probe(QtTray& tray) : tray_(tray) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    const QString argument =
        message.arguments().isEmpty() ? QString() : message.arguments().constFirst().toString();
    if (member == QStringLiteral("Menu")) {
      QStringList rows;
      for (QAction* item : tray_.menu()->actions()) {
        rows << (item->isSeparator()
                     ? QStringLiteral("---")
                     : QStringLiteral("%1\t%2").arg(item->text()).arg(int(item->isChecked())));
      }
      return connection.send(message.createReply(rows));
    }
    if (member == QStringLiteral("Trigger")) {
      for (QAction* item : tray_.menu()->actions()) {
        if (item->text() == argument) {
          item->trigger();
          return connection.send(message.createReply(true));
        }
      }
      return connection.send(message.createReply(false));
    }
    if (member == QStringLiteral("CloseSettings")) {
      bool closed = false;
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() == QStringLiteral("Gestly Settings") && window->isVisible()) {
          closed = window->close();
        }
      }
      return connection.send(message.createReply(closed));
    }
    if (member == QStringLiteral("Plug") || member == QStringLiteral("Unplug")) {
      const auto camera = cameras().find(argument.toStdString());
      if (camera == cameras().end()) return connection.send(message.createReply(false));
      if (member == QStringLiteral("Plug")) {
        gestly::camera::fakes::plug(camera->second);
      } else {
        gestly::camera::fakes::unplug(camera->second.serial);
      }
      return connection.send(message.createReply(true));
    }
    return false;
  }

 private:
  QtTray& tray_;
};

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
    auto camera = gestly::demo::slideshow("soak-" + key, "Soak Camera " + std::string(key == "a" ? "A" : "B"),
                                          {photos[0], photos[1]}, std::atof(seconds), folder, 15, &error);
    if (!camera) {
      std::fprintf(stderr, "gestly-soak-host: %s\n", error.c_str());
      return 2;
    }
    cameras().emplace(key, *camera);
  }

  gestly::app::RunHooks hooks;
  hooks.beforeStart = [] {
    gestly::camera::fakes::install();
    gestly::camera::fakes::plug(cameras().at("a"));
  };
  hooks.settingsContent = gestly::ui::makeSettingsContent({});
  static Probe* probe = nullptr;
  hooks.afterStart = [](gestly::app::AppDelegate&, QtTray& tray) {
    probe = new Probe(tray);  // lives as long as the process
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.registerVirtualObject(QStringLiteral("/soak"), probe);
    bus.registerService(QStringLiteral("org.gestly.Soak"));
  };
  return gestly::app::runGestly(argc, argv, hooks);
}
