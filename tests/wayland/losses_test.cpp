// Losses Gestly has to hear of, and the tokens that bring its window forward: its own Wayland connection
// closed by a compositor of the test's own (libwayland-server on a private socket), Qt's last words, and
// which token a later launch's activation uses.
#include <gtest/gtest.h>
#include <wayland-server.h>

#include <QApplication>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/control/window_activation.h"
#include "platform/desktop/qt_messages.h"
#include "platform/wayland/wayland_connection.h"
#include "qt_wait.h"
#include "support.h"

namespace gestly::platform {
namespace {

// A compositor with no globals, dispatching on a thread of its own until told to close every client.
class TinyCompositor {
 public:
  // The socket is created under XDG_RUNTIME_DIR, so that variable must be set before construction.
  // The thread starts last, once display_ and ok_ are written, and from then until the join it
  // alone works on the display.
  explicit TinyCompositor(const std::string& name) : display_(wl_display_create()) {
    ok_ = wl_display_add_socket(display_, name.c_str()) == 0;
    thread_ = std::thread([this] {
      wl_event_loop* loop = wl_display_get_event_loop(display_);
      while (!stop_) {
        // Nothing wakes this loop when a flag changes. The 20 ms timeout therefore bounds how long
        // an idle loop takes to notice stop_ or dropClients_.
        wl_event_loop_dispatch(loop, 20);
        wl_display_flush_clients(display_);
        // exchange reads and clears the flag in one step, so one request closes the clients once.
        // It happens here because libwayland-server's display must not be used from two threads at
        // a time.
        if (dropClients_.exchange(false)) wl_display_destroy_clients(display_);
      }
    });
  }
  ~TinyCompositor() {
    // The order matters: the flag lets the loop end, the join waits for its last pass, and only
    // then can the display be destroyed without the thread still using it.
    stop_ = true;
    thread_.join();
    wl_display_destroy(display_);
  }
  TinyCompositor(const TinyCompositor&) = delete;
  TinyCompositor& operator=(const TinyCompositor&) = delete;

  [[nodiscard]] bool ok() const { return ok_; }
  // Only sets the flag and returns at once; the clients are closed on a later pass of the loop, so
  // the caller has to wait for the effect.
  void dropClients() { dropClients_ = true; }

 private:
  wl_display* display_;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> dropClients_{false};
  std::thread thread_;
};

QApplication& qtApp() {
  static int argc = 1;
  static char name[] = "gestly-test";
  static char* argv[] = {name, nullptr};
  // Qt reads the platform name while QApplication is constructed, so this has to come first. The
  // application is static: later calls return the same one.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

TEST(WaylandConnection, ALossIsToldOnceWithItsReason) {
  qtApp();
  const gestly::testing::TempDir runtime;
  // Set before the compositor and the client, which both look up the socket name in this folder.
  const gestly::testing::ScopedEnv folder("XDG_RUNTIME_DIR", runtime.path().string());
  TinyCompositor compositor("wayland-tiny");
  ASSERT_TRUE(compositor.ok());
  const auto connection = wayland::Connection::open("wayland-tiny");
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->activation(), nullptr);
  EXPECT_EQ(connection->activationToken(), "") << "no xdg_activation_v1 to make one";
  std::vector<std::string> losses;
  const dispatch::Subscription heard =
      connection->onLost.connect([&](const std::string& why) { losses.push_back(why); });

  compositor.dropClients();
  ASSERT_TRUE(gestly::testing::spinUntil([&] { return connection->lost(); }));
  // Using the connection after its loss must not report it again. The wait below has a condition
  // that is never true, so it runs its full 100 ms and gives a second report time to arrive.
  connection->flush();
  EXPECT_FALSE(connection->roundtrip());
  gestly::testing::spinUntil([] { return false; }, std::chrono::milliseconds(100));
  ASSERT_EQ(losses.size(), 1U);
  EXPECT_FALSE(losses[0].empty());
}

TEST(QtMessages, PlatformPluginFailuresEndTheProgramPlainlyAndAWaylandLossIsLogged) {
  const QtMessageVerdict plugin = judgeQtMessage(
      true,
      "This application failed to start because no Qt platform plugin could be initialized. Reinstalling the "
      "application may fix this problem.\n\nAvailable platform plugins are: xcb.");
  EXPECT_TRUE(plugin.exitNow);
  EXPECT_TRUE(
      plugin.line.starts_with("no display: Qt could not start a platform plugin (This application "
                              "failed to start because no Qt platform plugin could be initialized."))
      << plugin.line;
  // Qt's text contains a blank line, yet the verdict has to fit on one line.
  EXPECT_EQ(plugin.line.find('\n'), std::string::npos);

  const QtMessageVerdict broke =
      judgeQtMessage(false, "The Wayland connection broke. Did the Wayland compositor die?");
  EXPECT_FALSE(broke.exitNow);
  EXPECT_EQ(
      broke.line,
      "wayland: the toolkit's connection to the compositor is lost (The Wayland connection broke. Did the "
      "Wayland compositor die?); Gestly ends with it");
  EXPECT_FALSE(
      judgeQtMessage(false, "The Wayland connection experienced a fatal error: Broken pipe").line.empty());

  // Everything else passes untouched.
  EXPECT_EQ(judgeQtMessage(false, "QObject::connect: No such signal").line, "");
  // The same first argument as in the plugin case, but other words: the flag alone does not end
  // the program.
  EXPECT_FALSE(judgeQtMessage(true, "ASSERT: something else").exitNow);
}

TEST(WindowActivation, TheLaunchersTokenComesFirstThenItsStartupId) {
  WindowActivation activation(nullptr);
  EXPECT_EQ(activation.waylandToken({"token", "startup"}), "token");
  EXPECT_EQ(activation.waylandToken({"", "startup"}), "startup");  // GNOME's launch ids are tokens
  EXPECT_EQ(activation.waylandToken({}), "");  // none of Gestly's own without a connection

  EXPECT_EQ(startupIdTime("gio-launch-1234-host-gestly-0_TIME98765"), 98765UL);
  // The last marker counts: this gives 42, not 1.
  EXPECT_EQ(startupIdTime("a_TIME1_TIME42"), 42UL);
  EXPECT_EQ(startupIdTime("b56c839d-3a01-4189-8374-67f2e07332d3_TIME0"), 0UL);
  EXPECT_EQ(startupIdTime("no-time"), 0UL);
  // Trailing letters void the whole number instead of yielding 12. Since 0 is also what a genuine
  // _TIME0 gives, the result cannot tell the two apart.
  EXPECT_EQ(startupIdTime("x_TIME12ab"), 0UL);
  EXPECT_EQ(startupIdTime("x_TIME"), 0UL);
}

}  // namespace
}  // namespace gestly::platform
