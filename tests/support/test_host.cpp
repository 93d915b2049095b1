/*
 * Starts the program with fake cameras and lets a test in another process inspect and operate it
 * over the session bus. runTestHost passes two hooks to program::run: one prepares the cameras
 * before start-up, the other creates the probe and registers it on the bus. The probe then turns
 * incoming calls into reads of the tray menu or actions on the settings window's widgets, and
 * passes members it does not know to the host's own handler.
 */
#include "test_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDBusVirtualObject>
#include <QMenu>
#include <QWidget>
#include <memory>

#include "app/qt_tray.h"
#include "app/status_text.h"
#include "camera/fake_cameras.h"
#include "program/program.h"

namespace gestly::testing {
namespace {

using app::QtTray;

class Probe final : public QDBusVirtualObject {
 public:
  Probe(QtTray& tray, std::function<bool(const QDBusMessage&, const QDBusConnection&)> moreMembers)
      : tray_(tray), moreMembers_(std::move(moreMembers)) {}

  // Nothing is described to introspecting clients, so callers must know the member names.
  QString introspect(const QString&) const override { return {}; }

  // Returning false tells Qt the call was not handled, and Qt then answers the caller with an
  // error.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    if (member == QStringLiteral("Menu")) {
      QStringList rows;
      for (QAction* item : tray_.menu()->actions()) {
        if (!item->isVisible()) continue;  // the menu as the user sees it
        if (item->isSeparator()) {
          rows << QStringLiteral("---");
          continue;
        }
        // An enabled, plain item titled "Quit" becomes "Quit", 0, 0, 1, joined by tabs.
        rows << QStringLiteral("%1\t%2\t%3\t%4")
                    .arg(item->text())
                    .arg(int(item->isCheckable()))
                    .arg(int(item->isChecked()))
                    .arg(int(item->isEnabled()));
      }
      return connection.send(message.createReply(rows));
    }
    // A call without arguments skips this branch, since constFirst() needs a non-empty list, and
    // ends up with the host's members.
    if (member == QStringLiteral("Trigger") && !message.arguments().isEmpty()) {
      const QString title = message.arguments().constFirst().toString();
      for (QAction* item : tray_.menu()->actions()) {
        if (item->text() == title) {
          // The reply is sent after trigger() returns, so directly connected slots have run by the
          // time the test hears back.
          item->trigger();
          return connection.send(message.createReply(true));
        }
      }
      return connection.send(message.createReply(false));
    }
    if (member == QStringLiteral("Symbol")) {
      return connection.send(message.createReply(QString::fromUtf8(app::symbolName(tray_.symbol()).data())));
    }
    if (member == QStringLiteral("Click") && !message.arguments().isEmpty()) {
      auto* button = settingsControl<QAbstractButton>(message.arguments().constFirst().toString());
      if (button != nullptr) button->click();
      // True means the button was found; click() itself does nothing on a disabled button.
      return connection.send(message.createReply(button != nullptr));
    }
    if (member == QStringLiteral("Choices") && !message.arguments().isEmpty()) {
      QStringList choices;
      if (auto* menu = settingsControl<QComboBox>(message.arguments().constFirst().toString())) {
        for (int i = 0; i < menu->count(); ++i) choices << menu->itemText(i);
      }
      // A menu that is not found gives an empty list, the same as one without entries.
      return connection.send(message.createReply(choices));
    }
    if (member == QStringLiteral("CloseSettings")) {
      bool closed = false;
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() == QStringLiteral("Gestly Settings") && window->isVisible()) {
          // close() returns false when the window refuses to close.
          closed = window->close();
        }
      }
      return connection.send(message.createReply(closed));
    }
    // The handler is optional, and calling an empty std::function would throw.
    return moreMembers_ && moreMembers_(message, connection);
  }

 private:
  // The control of this object name in the shown settings window, if any.
  template <typename T>
  static T* settingsControl(const QString& name) {
    // Windows are matched by title and must be visible, so controls of a hidden settings window
    // are not found. findChild searches the whole widget tree below the window by object name.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->windowTitle() != QStringLiteral("Gestly Settings") || !window->isVisible()) continue;
      if (auto* control = window->findChild<T*>(name)) return control;
    }
    return nullptr;
  }

  QtTray& tray_;
  std::function<bool(const QDBusMessage&, const QDBusConnection&)> moreMembers_;
};

}  // namespace

int runTestHost(int argc, char** argv, const TestHost& host) {
  program::Overrides overrides;
  overrides.beforeStart = [&host] {
    camera::fakes::install();
    if (host.plugCameras) host.plugCameras();
  };
  // Owned here rather than in the hook, so that it outlives the hook's return. It keeps a
  // reference to the program's tray.
  std::unique_ptr<Probe> probe;  // answers until the program has quit
  overrides.afterStart = [&host, &probe](program::Program& program) {
    probe = std::make_unique<Probe>(program.tray(), host.moreMembers);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the name, so a test that waits for the service to appear can
    // call it straight away.
    bus.registerVirtualObject(host.object, probe.get());
    bus.registerService(host.service);
  };
  return program::run(argc, argv, overrides);
}

}  // namespace gestly::testing
