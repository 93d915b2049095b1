// Keys through the RemoteDesktop portal, against a portal of the test's own on a private session bus (a
// real dbus-daemon): the consent is asked once through CreateSession, SelectDevices and Start, each
// answered by its Request's Response signal, and the strokes arrive as NotifyKeyboardKeycode calls.
#include "platform/keys/portal_key_path.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <chrono>
#include <future>
#include <utility>
#include <vector>

#include "desktop_session.h"
#include "platform/keys/key_posting.h"
#include "qt_wait.h"

namespace gestly::platform {
namespace {

const QString kRoot = QStringLiteral("/org/freedesktop/portal/desktop");

// The portal's RemoteDesktop interface as xdg-desktop-portal 1.16 offers it, answering each request a
// moment after the call returns; Start answers `startResponse` (0 allowed, 1 refused by the user).
class FakePortal : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
  Q_PROPERTY(uint AvailableDeviceTypes READ availableDeviceTypes)
  Q_PROPERTY(uint version READ version)

 public:
  explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}

  uint startResponse = 0;
  int sessionsCreated = 0;
  int starts = 0;
  std::vector<uint> selectedTypes;
  QString session;
  std::vector<std::pair<int, uint>> keys;  // key code, 1 pressed / 0 released

  [[nodiscard]] uint availableDeviceTypes() const { return 7; }
  [[nodiscard]] uint version() const { return 1; }

  void closeSession() {
    bus_.send(QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"),
                                         QStringLiteral("Closed")));
  }

 public slots:  // NOLINT(readability-redundant-access-specifiers)
  QDBusObjectPath CreateSession(const QVariantMap& options) {
    ++sessionsCreated;
    session = kRoot + QStringLiteral("/session/") + sender() + u'/' +
              options.value(QStringLiteral("session_handle_token")).toString();
    return respond(options, 0, {{QStringLiteral("session_handle"), session}});
  }
  QDBusObjectPath SelectDevices(const QDBusObjectPath& handle, const QVariantMap& options) {
    if (handle.path() != session) return fail();
    selectedTypes.push_back(options.value(QStringLiteral("types")).toUInt());
    return respond(options, 0, {});
  }
  QDBusObjectPath Start(const QDBusObjectPath& handle, const QString& /*parent*/,
                        const QVariantMap& options) {
    if (handle.path() != session) return fail();
    ++starts;
    return respond(options, startResponse, {{QStringLiteral("devices"), 1U}});
  }
  void NotifyKeyboardKeycode(const QDBusObjectPath& handle, const QVariantMap& /*options*/, int keycode,
                             uint state) {
    if (handle.path() == session) keys.emplace_back(keycode, state);
  }

 private:
  QString sender() const {
    QString name = message().service();
    name.remove(0, 1);
    return name.replace(u'.', u'_');
  }
  QDBusObjectPath fail() {
    sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such session"));
    return {};
  }
  QDBusObjectPath respond(const QVariantMap& options, uint response, const QVariantMap& results) {
    const QString path = kRoot + QStringLiteral("/request/") + sender() + u'/' +
                         options.value(QStringLiteral("handle_token")).toString();
    QTimer::singleShot(0, this, [this, path, response, results] {
      QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                       QStringLiteral("Response"));
      signal << response << results;
      bus_.send(signal);
    });
    return QDBusObjectPath(path);
  }

  QDBusConnection bus_;
};

// PortalKeyPath::present() blocks on its call, and the portal answers on this thread's event loop: ask
// from another thread while this one keeps the loop running.
bool presentOn(const QDBusConnection& bus) {
  auto answer = std::async(std::launch::async, [bus] { return PortalKeyPath::present(bus); });
  EXPECT_TRUE(gestly::testing::spinUntil(
      [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return answer.get();
}

settings::KeyStroke stroke(std::uint16_t keyCode, std::uint64_t modifiers) {
  return {keyCode, modifiers, ""};
}

class PortalKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.ok());
    ASSERT_TRUE(server_.isConnected());
    ASSERT_TRUE(client_.isConnected());
  }
  ~PortalKeys() override {
    QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
  }
  // Offers the portal on the bus.
  void serve() {
    ASSERT_TRUE(server_.registerObject(
        kRoot, &portal_, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(server_.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
  }

  static QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "gestly-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
  }

  gestly::testing::SessionBus bus_;
  QCoreApplication& app_ = app();
  QDBusConnection server_ = QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), "server");
  QDBusConnection client_ = QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), "client");
  FakePortal portal_{server_};
};

TEST_F(PortalKeys, TheFirstStrokeAsksOnceThenEveryStrokeArrivesWithItsModifiers) {
  EXPECT_FALSE(presentOn(client_));
  serve();
  EXPECT_TRUE(presentOn(client_));

  auto owned = std::make_unique<PortalKeyPath>(client_);
  PortalKeyPath& path = *owned;
  SystemKeyPoster poster(nullptr, std::move(owned), true);
  EXPECT_TRUE(poster.available()) << "a stroke posted before the consent asks for it";

  // Ctrl+Shift+K, then Return: the first waits for the consent, the second goes straight through.
  poster.post(stroke(40, settings::kControlMask | settings::kShiftMask));
  EXPECT_EQ(path.state(), PortalKeyPath::State::asking);
  ASSERT_TRUE(gestly::testing::spinUntil([&] { return portal_.keys.size() == 6; }));
  EXPECT_EQ(path.state(), PortalKeyPath::State::started);
  poster.post(stroke(36, 0));
  ASSERT_TRUE(gestly::testing::spinUntil([&] { return portal_.keys.size() == 8; }));
  const std::vector<std::pair<int, uint>> expected = {
      {KEY_LEFTSHIFT, 1}, {KEY_LEFTCTRL, 1},  {KEY_K, 1},     {KEY_K, 0},
      {KEY_LEFTCTRL, 0},  {KEY_LEFTSHIFT, 0}, {KEY_ENTER, 1}, {KEY_ENTER, 0}};
  EXPECT_EQ(portal_.keys, expected);
  EXPECT_EQ(portal_.sessionsCreated, 1);
  EXPECT_EQ(portal_.starts, 1);
  EXPECT_EQ(portal_.selectedTypes, std::vector<uint>{1}) << "the keyboard only";

  // The desktop ends the session (the user stopped sharing): the next stroke asks again and arrives.
  portal_.closeSession();
  ASSERT_TRUE(gestly::testing::spinUntil([&] { return path.state() == PortalKeyPath::State::idle; }));
  poster.post(stroke(36, 0));
  ASSERT_TRUE(gestly::testing::spinUntil([&] { return portal_.keys.size() == 10; }));
  EXPECT_EQ(portal_.sessionsCreated, 2);
}

TEST_F(PortalKeys, ARefusalSendsNothingUntilAccessIsAskedForAgain) {
  serve();
  portal_.startResponse = 1;
  PortalKeyPath path(client_);
  path.post(stroke(36, settings::kShiftMask));
  ASSERT_TRUE(gestly::testing::spinUntil([&] { return path.state() == PortalKeyPath::State::refused; }));
  EXPECT_FALSE(path.usable());
  path.post(stroke(36, 0));
  EXPECT_EQ(path.state(), PortalKeyPath::State::refused) << "a refusal is not asked again at each stroke";

  // From the settings window: asked again, allowed this time; the strokes refused before are gone.
  portal_.startResponse = 0;
  path.requestAccess();
  ASSERT_TRUE(gestly::testing::spinUntil([&] { return path.state() == PortalKeyPath::State::started; }));
  EXPECT_EQ(portal_.starts, 2);
  path.post(stroke(36, 0));
  // Press and release are separate calls: wait for both (a stroke refused before would come first).
  ASSERT_TRUE(gestly::testing::spinUntil([&] { return portal_.keys.size() >= 2; }));
  EXPECT_EQ(portal_.keys, (std::vector<std::pair<int, uint>>{{KEY_ENTER, 1}, {KEY_ENTER, 0}}));
}

TEST_F(PortalKeys, APortalWithoutRemoteDesktopIsNotAPath) {
  // Something owns the portal's name but offers no RemoteDesktop interface (xdg-desktop-portal-wlr).
  QObject nothing;
  ASSERT_TRUE(server_.registerObject(kRoot, &nothing));
  ASSERT_TRUE(server_.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
  EXPECT_FALSE(presentOn(client_));
  PortalKeyPath path(client_);
  path.requestAccess();
  ASSERT_TRUE(gestly::testing::spinUntil([&] { return path.state() == PortalKeyPath::State::refused; }));
}

}  // namespace
}  // namespace gestly::platform

#include "portal_key_path_test.moc"
