// The panel as desktop notifications, against a notification service of the test's own on a private
// session bus (a real dbus-daemon).
#include "platform/panel/notification_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>
#include <chrono>
#include <memory>
#include <string>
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

// Answers Notify with new ids 41, 42, ... or the id it replaces (or, when `refuse` is set, with an error, as
// a bus does whose service cannot start) and keeps what it was sent and what it was asked to withdraw.
class NotificationService : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  std::vector<Notification> received;
  std::vector<uint> closed;
  bool refuse = false;
  uint nextId = 41;

 public slots:  // NOLINT(readability-redundant-access-specifiers)
  uint Notify(const QString& appName, uint replacesId, const QString& /*icon*/, const QString& summary,
              const QString& /*body*/, const QStringList& /*actions*/, const QVariantMap& hints,
              int expireTimeout) {
    received.push_back({appName, replacesId, summary, hints, expireTimeout});
    if (refuse) {
      sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Spawn.ChildExited"),
                     QStringLiteral("Process org.freedesktop.Notifications exited with status 1"));
      return 0;
    }
    return replacesId != 0 ? replacesId : nextId++;
  }
  void CloseNotification(uint id) { closed.push_back(id); }
};

struct Fixture {
  Fixture() {
    static int argc = 1;
    static char name[] = "gestly-test";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QApplication>(argc, argv);
  }
  bool serve() {
    QDBusConnection server = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "server");
    return server.isConnected() &&
           server.registerObject("/org/freedesktop/Notifications", &service,
                                 QDBusConnection::ExportAllSlots) &&
           server.registerService("org.freedesktop.Notifications");
  }
  gestly::testing::SessionBus bus;
  std::unique_ptr<QApplication> app;
  NotificationService service;
};

TEST(NotificationPanel, EachShowIsASilentTransientBannerReplacedWhileUpAndWithdrawnWhenThePanelGoes) {
  Fixture f;
  ASSERT_TRUE(f.bus.ok());
  EXPECT_FALSE(NotificationPanel::serviceAvailable());
  ASSERT_TRUE(f.serve());
  EXPECT_TRUE(NotificationPanel::serviceAvailable());
  NotificationService& service = f.service;

  NotificationPanel panel;
  EXPECT_TRUE(panel.screenArea().has_value());  // the timeline needs somewhere to run
  EXPECT_GT(panel.setText("\u270B Open Palm"), 0);
  ASSERT_TRUE(gestly::testing::spinUntil([&] { return panel.lastId() == 41; }));
  panel.setText("\u270C\uFE0F Peace");
  // Withdrawn before the service has answered: it goes as soon as its id is known.
  panel.withdraw();
  ASSERT_TRUE(gestly::testing::spinUntil([&] { return !service.closed.empty(); }));
  EXPECT_EQ(panel.lastId(), 41U);
  EXPECT_EQ(service.closed, std::vector<uint>{41});
  // The next show after a withdrawn banner is a new one, and it too goes when the panel does.
  panel.setText("\U0001F918 Horns");
  ASSERT_TRUE(gestly::testing::spinUntil([&] { return panel.lastId() == 42; }));
  panel.withdraw();
  panel.withdraw();  // once is enough
  ASSERT_TRUE(gestly::testing::spinUntil([&] { return service.closed.size() >= 2; }));
  gestly::testing::spinUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(service.closed, (std::vector<uint>{41, 42}));

  // Two shows sent before the first is answered: the older banner goes once the newer one is there.
  panel.setText("\u270B Open Palm");
  panel.setText("\U0001F44D Thumbs Up");
  ASSERT_TRUE(gestly::testing::spinUntil([&] { return panel.lastId() == 44 && service.closed.size() >= 3; }));
  EXPECT_EQ(service.closed, (std::vector<uint>{41, 42, 43}));

  ASSERT_EQ(service.received.size(), 5U);
  const Notification& first = service.received[0];
  EXPECT_EQ(first.appName, "Gestly");
  EXPECT_EQ(first.replacesId, 0U);
  EXPECT_EQ(first.summary, QString::fromUtf8("\u270B Open Palm"));
  EXPECT_EQ(first.hints.value("transient").toBool(), true);
  EXPECT_EQ(first.hints.value("suppress-sound").toBool(), true);
  // GNOME Shell shows no banner at all for low urgency.
  EXPECT_EQ(first.hints.value("urgency").metaType(), QMetaType::fromType<uchar>());
  EXPECT_EQ(first.hints.value("urgency").toInt(), 1);
  EXPECT_GT(first.expireTimeout, 0);
  EXPECT_EQ(service.received[1].replacesId, 41U);  // the banner still up is replaced, not stacked
  EXPECT_EQ(service.received[1].summary, QString::fromUtf8("\u270C\uFE0F Peace"));
  EXPECT_EQ(service.received[2].replacesId, 0U);
}

TEST(NotificationPanel, AFailingServiceIsReportedOnceAndAskedNoMore) {
  Fixture f;
  ASSERT_TRUE(f.bus.ok());
  ASSERT_TRUE(f.serve());
  f.service.refuse = true;
  NotificationPanel panel;
  std::vector<std::string> failures;
  const dispatch::Subscription heard =
      panel.onFailed.connect([&](const std::string& error) { failures.push_back(error); });
  panel.setText("\u270B Open Palm");
  panel.setText("\u270B Open Palm");  // already on its way when the first is refused
  ASSERT_TRUE(gestly::testing::spinUntil([&] { return panel.failed() && f.service.received.size() == 2; }));
  gestly::testing::spinUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_GT(panel.setText("\u270B Open Palm"), 0);
  panel.withdraw();
  gestly::testing::spinUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(f.service.received.size(), 2U);
  EXPECT_TRUE(f.service.closed.empty());
  ASSERT_EQ(failures.size(), 1U);
  EXPECT_NE(failures[0].find("exited with status 1"), std::string::npos) << failures[0];
}

}  // namespace
}  // namespace gestly::platform

#include "notification_panel_test.moc"
