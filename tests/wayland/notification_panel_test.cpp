// The panel as desktop notifications, against a notification service of the test's own on a private
// session bus (a real dbus-daemon).
#include "platform/notification_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>
#include <memory>
#include <vector>

#include "desktop_session.h"
#include "qt_wait.h"

namespace gestly::platform {
namespace {

// The arguments of one Notify call that the test checks; icon, body and actions are dropped.
struct Notification {
  QString appName;
  uint replacesId = 0;
  QString summary;
  QVariantMap hints;
  int expireTimeout = 0;
};

// Answers Notify with ids 41, 42, ... and keeps what it was sent.
class NotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  std::vector<Notification> received;

 public slots:  // NOLINT(readability-redundant-access-specifiers)
  uint Notify(const QString& appName, uint replacesId, const QString& /*icon*/, const QString& summary,
              const QString& /*body*/, const QStringList& /*actions*/, const QVariantMap& hints,
              int expireTimeout) {
    received.push_back({appName, replacesId, summary, hints, expireTimeout});
    // The size is read after the push, so the first call returns 40 + 1 = 41.
    return uint(40 + received.size());
  }
};

TEST(NotificationPanel, EachShowReplacesThePreviousLowUrgencyTransientNotification) {
  gestly::testing::SessionBus bus;
  ASSERT_TRUE(bus.ok());
  // QApplication keeps references to argc and argv, so they must outlive it.
  static int argc = 1;
  static char name[] = "gestly-test";
  static char* argv[] = {name, nullptr};
  // Qt picks its platform plugin while QApplication is constructed, so this has to come first;
  // offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  // Asked before and after the service takes its name, so an answer remembered from this first
  // call would fail the second check.
  EXPECT_FALSE(NotificationPanel::serviceAvailable());
  QDBusConnection server = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "server");
  ASSERT_TRUE(server.isConnected());
  NotificationService service;
  // The object goes on the bus before the name, so whoever sees the name already finds something
  // to call.
  ASSERT_TRUE(
      server.registerObject("/org/freedesktop/Notifications", &service, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(server.registerService("org.freedesktop.Notifications"));
  EXPECT_TRUE(NotificationPanel::serviceAvailable());

  NotificationPanel panel;
  EXPECT_TRUE(panel.screenArea().has_value());  // the timeline needs somewhere to run
  EXPECT_GT(panel.setText("\u270B Open Palm"), 0);
  // The service lives in this thread, so its slot runs only while the event loop spins. The second
  // show must wait for id 41, or there would be nothing yet to replace.
  ASSERT_TRUE(gestly::testing::spinUntil([&] { return panel.lastId() == 41; }));
  panel.setText("\u270C\uFE0F Peace");
  ASSERT_TRUE(gestly::testing::spinUntil([&] { return panel.lastId() == 42; }));

  ASSERT_EQ(service.received.size(), 2U);
  const Notification& first = service.received[0];
  EXPECT_EQ(first.appName, "Gestly");
  EXPECT_EQ(first.replacesId, 0U);
  EXPECT_EQ(first.summary, QString::fromUtf8("\u270B Open Palm"));
  EXPECT_EQ(first.hints.value("transient").toBool(), true);
  // The notification specification wants urgency as a byte. The type is checked by itself because
  // toInt() would also accept an int.
  EXPECT_EQ(first.hints.value("urgency").metaType(), QMetaType::fromType<uchar>());
  EXPECT_EQ(first.hints.value("urgency").toInt(), 0);
  EXPECT_GT(first.expireTimeout, 0);
  const Notification& second = service.received[1];
  EXPECT_EQ(second.replacesId, 41U);  // the banner of the earlier show is replaced, not stacked
  EXPECT_EQ(second.summary, QString::fromUtf8("\u270C\uFE0F Peace"));
}

}  // namespace
}  // namespace gestly::platform

#include "notification_panel_test.moc"
