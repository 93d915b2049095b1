// The real program's lifetime on a private X server and session bus: the session bus going away does not
// end it (it still answers a second launch), and SIGTERM ends it as Quit does.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "desktop_session.h"
#include "support.h"

namespace gestly {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScopedEnv;
using testing::waitUntil;

TEST(ProgramLifetime, OutlivesTheSessionBusAndQuitsCleanlyOnSigterm) {
  testing::XServer x;
  ASSERT_TRUE(x.ok());
  testing::PrivateHome home;
  auto bus = std::make_unique<testing::SessionBus>();
  ASSERT_TRUE(bus->ok());
  const ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus");
  const ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
  const fs::path socket = home / "XDG_RUNTIME_DIR/gestly/gestly.socket";

  testing::Child program({GESTLY_PROGRAM}, home / "program.out");
  ASSERT_TRUE(waitUntil([&] { return fs::exists(socket) || program.exited(); }))
      << readFile(home / "program.out");
  ASSERT_FALSE(program.exited()) << readFile(home / "program.out");
  // The socket is there before start-up is done. The bus goes once the program is running: a second
  // launch is answered only from its event loop. (Start-up itself makes blocking D-Bus calls inside Qt,
  // the tray's among them, and one that the bus drops under it can wait for ever.)
  std::string output;
  ASSERT_EQ(testing::runProgram({GESTLY_PROGRAM}, &output), 0)
      << "a second launch is handed over: " << output;

  bus.reset();
  ASSERT_TRUE(waitUntil([&] {
    return readFile(home.logFile()).find("lost the session bus") != std::string::npos || program.exited();
  })) << readFile(home.logFile());
  ASSERT_FALSE(program.exited()) << readFile(home / "program.out");
  EXPECT_EQ(testing::runProgram({GESTLY_PROGRAM}, &output), 0)
      << "a second launch is handed over: " << output;

  ::kill(program.pid(), SIGTERM);
  ASSERT_TRUE(waitUntil([&] { return program.exited(); }));
  EXPECT_EQ(program.status(), 0);
  EXPECT_FALSE(fs::exists(socket));
  const std::string log = readFile(home.logFile());
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.rfind("quitting on SIGTERM\n"), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.size() - std::string("quitting on SIGTERM\n").size()), "quitting on SIGTERM\n")
      << "the last line written is in the file";
}

TEST(ProgramLifetime, RefusesToStartWhenItsRuntimeFolderIsAnotherUsers) {
  testing::XServer x;
  ASSERT_TRUE(x.ok());
  testing::PrivateHome home;
  const ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
  const ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session_bus");
  // As another user could make the fallback folder in /tmp before Gestly's first start.
  const fs::path folder = home / "XDG_RUNTIME_DIR/gestly";
  fs::create_directory(folder);
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);

  std::string output;
  EXPECT_EQ(testing::runProgram({GESTLY_PROGRAM}, &output), 1) << output;
  const std::string reason = folder.string() + " belongs to another user";
  EXPECT_NE(output.find(reason), std::string::npos) << output;
  EXPECT_NE(readFile(home.logFile()).find("not starting: " + reason), std::string::npos);
  EXPECT_TRUE(fs::is_empty(folder)) << "nothing of ours was put there";
}

}  // namespace
}  // namespace gestly
