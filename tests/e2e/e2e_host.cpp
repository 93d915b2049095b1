// gestly-e2e-host: the Gestly program built from the same code, for the end-to-end test only.
//
// Before start-up it installs the fake camera provider and, when GESTLY_E2E_CAMERA_IMAGE names an image,
// plugs in a camera showing that image. Once running it answers the test on the session bus
// (service "org.gestly.E2E", object "/e2e"): the tray menu's items, triggering one of them, and closing
// the settings window. Never installed.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMenu>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "app/app_delegate.h"
#include "app/gestly_main.h"
#include "app/qt_tray.h"
#include "camera/fake_cameras.h"
#include "ui/settings_view.h"

namespace {

using gestly::app::QtTray;

class Probe final : public QDBusVirtualObject {
 public:
  explicit Probe(QtTray& tray) : tray_(tray) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    if (member == QStringLiteral("Menu")) {
      // One row per item: title, then "checkable", "checked" and "enabled" as 0 or 1, tab-separated.
      QStringList rows;
      for (QAction* item : tray_.menu()->actions()) {
        if (item->isSeparator()) {
          rows << QStringLiteral("---");
          continue;
        }
        rows << QStringLiteral("%1\t%2\t%3\t%4")
                    .arg(item->text())
                    .arg(int(item->isCheckable()))
                    .arg(int(item->isChecked()))
                    .arg(int(item->isEnabled()));
      }
      return connection.send(message.createReply(rows));
    }
    if (member == QStringLiteral("Trigger") && !message.arguments().isEmpty()) {
      const QString title = message.arguments().constFirst().toString();
      for (QAction* item : tray_.menu()->actions()) {
        if (item->text() == title) {
          item->trigger();
          return connection.send(message.createReply(true));
        }
      }
      return connection.send(message.createReply(false));
    }
    if (member == QStringLiteral("Symbol")) {
      return connection.send(
          message.createReply(QString::fromUtf8(gestly::app::symbolName(tray_.symbol()).data())));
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
    return false;
  }

 private:
  QtTray& tray_;
};

}  // namespace

int main(int argc, char** argv) {
  gestly::app::RunHooks hooks;
  hooks.beforeStart = [] {
    gestly::camera::fakes::install();
    if (const char* image = std::getenv("GESTLY_E2E_CAMERA_IMAGE"); image != nullptr && image[0] != '\0') {
      // A JPEG of 640x480 repeated at 15 frames a second. jpegdec is linked directly: a decodebin inside
      // the device's bin links its pad too late for the capture pipeline.
      gestly::camera::fakes::FakeCamera camera;
      camera.serial = "e2e-camera";
      camera.name = "E2E Camera";
      camera.source = std::string("filesrc location=\"") + image +
                      "\" ! jpegdec ! videoconvert ! video/x-raw,format=I420 ! imagefreeze is-live=true";
      camera.caps = "video/x-raw,width=640,height=480,framerate=15/1";
      gestly::camera::fakes::plug(camera);
    }
  };
  hooks.settingsContent = gestly::ui::makeSettingsContent({});  // the real window, as gestly has it
  static Probe* probe = nullptr;
  hooks.afterStart = [](gestly::app::AppDelegate&, QtTray& tray) {
    probe = new Probe(tray);  // lives as long as the process
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.registerVirtualObject(QStringLiteral("/e2e"), probe);
    bus.registerService(QStringLiteral("org.gestly.E2E"));
  };
  return gestly::app::runGestly(argc, argv, hooks);
}
