// The Linux services the shell relies on, against real files, folders and sockets.
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/qt_app.h"
#include "platform/control/single_instance.h"
#include "platform/desktop/autostart_login_item.h"
#include "platform/desktop/device_camera_permission.h"
#include "support.h"

namespace gestly::platform {
namespace {

using app::testing::qtApp;
using app::testing::spinUntil;
namespace fs = std::filesystem;

// ---- open at login ----

TEST(AutostartLoginItem, SwitchingWritesAValidEntryAndReadsItBack) {
  gestly::testing::TempDir dir;
  const fs::path file = dir / "config/autostart/gestly.desktop";
  // The space in the path is deliberate input: Exec needs quotes around it, while TryExec takes
  // the path as it is.
  AutostartLoginItem item(file, "/opt/My Apps/gestly");
  EXPECT_FALSE(item.isEnabled());  // no entry yet
  ASSERT_TRUE(item.setEnabled(true));
  EXPECT_TRUE(item.isEnabled());
  const std::string text = gestly::testing::readFile(file);
  EXPECT_NE(text.find("Exec=\"/opt/My Apps/gestly\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nTryExec=/opt/My Apps/gestly\n"), std::string::npos) << text;
  std::string output;
  EXPECT_EQ(gestly::testing::runProgram({"desktop-file-validate", file.string()}, &output), 0) << output;

  // Switching off rewrites the entry instead of deleting it, so the file must still exist, still
  // validate and read back as disabled.
  ASSERT_TRUE(item.setEnabled(false));
  EXPECT_FALSE(item.isEnabled());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(gestly::testing::runProgram({"desktop-file-validate", file.string()}, &output), 0) << output;
  // Replaced whole each time: the folder holds the entry and nothing half-written beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
  EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_read, fs::perms::none);
}

TEST(AutostartLoginItem, EitherSwitchOffKeyDisablesAHandWrittenEntry) {
  gestly::testing::TempDir dir;
  const fs::path file = dir / "gestly.desktop";
  AutostartLoginItem item(file, "/usr/bin/gestly");
  // Each pair is an entry and the expected answer. Spaces around "=" are accepted, and the last
  // entry stays enabled because its Hidden key belongs to another group.
  const std::pair<const char*, bool> cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=gestly\n", true},
      {"[Desktop Entry]\nHidden = true\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Other Group]\nHidden=true\n[Desktop Entry]\nExec=gestly\n", true},
  };
  for (const auto& [entry, enabled] : cases) {
    gestly::testing::writeFile(file, entry);
    EXPECT_EQ(item.isEnabled(), enabled) << entry;
  }
}

TEST(AutostartLoginItem, ExecQuotesReservedCharactersAndRefusesControlCharacters) {
  EXPECT_NE(autostartEntry("/usr/bin/gestly", true)->find("Exec=/usr/bin/gestly\n"), std::string::npos);
  // "$" and "\" are escaped for the Exec quoting, then "\" once more for the string value; "%" doubled.
  const std::string entry = *autostartEntry("/home/a$b/100%/x\\y", true);
  // The literal doubles each backslash once more. In the file there are two before "$", and four
  // stand for the single one before "y".
  EXPECT_NE(entry.find("Exec=\"/home/a\\\\$b/100%%/x\\\\\\\\y\"\n"), std::string::npos) << entry;
  // TryExec is a plain string value: only the backslash is escaped.
  EXPECT_NE(entry.find("\nTryExec=/home/a$b/100%/x\\\\y\n"), std::string::npos) << entry;
  // Written out as it is, the newline would end the Exec line and start a second Exec key of the
  // path's choosing.
  EXPECT_FALSE(autostartEntry("/tmp/evil\nExec=rm", true).has_value());
  AutostartLoginItem item(gestly::testing::TempDir().path() / "x.desktop", "/tmp/evil\nX");
  EXPECT_FALSE(item.setEnabled(true));
}

TEST(AutostartLoginItem, DefaultFileFollowsXdgConfigHome) {
  gestly::testing::ScopedEnv config("XDG_CONFIG_HOME", "/somewhere/config");
  EXPECT_EQ(AutostartLoginItem::defaultFile(), fs::path("/somewhere/config/autostart/gestly.desktop"));
  // The XDG rules ignore a relative path, so the default falls back to .config under HOME. This
  // guard is destroyed before the outer one, which then restores the value from before the test.
  gestly::testing::ScopedEnv relative("XDG_CONFIG_HOME", "relative");
  gestly::testing::ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(AutostartLoginItem::defaultFile(), fs::path("/home/u/.config/autostart/gestly.desktop"));
}

// ---- camera permission ----

TEST(CameraPermission, RefusedOnlyWhenEveryDeviceFailsWithAPermissionError) {
  // The list holds one errno per device, with 0 for one that opened. An empty list is no refusal,
  // and neither is a busy or vanished device: EACCES with ENODEV is allowed, EACCES with EPERM is
  // not.
  EXPECT_TRUE(cameraAccessAllowed({}));
  EXPECT_FALSE(cameraAccessAllowed({EACCES}));
  EXPECT_FALSE(cameraAccessAllowed({EACCES, EPERM}));
  EXPECT_TRUE(cameraAccessAllowed({EACCES, 0}));
  EXPECT_TRUE(cameraAccessAllowed({EBUSY}));
  EXPECT_TRUE(cameraAccessAllowed({EACCES, ENODEV}));
}

TEST(CameraPermission, ProbesOnlyVideoNodesAndAnswersFromAnotherThread) {
  gestly::testing::TempDir dir;
  gestly::testing::writeFile(dir / "video0", "");
  gestly::testing::writeFile(dir / "audio0", "");
  // Opening a directory for writing fails with EISDIR for root too, whereas a file mode would not
  // stop root.
  fs::create_directory(dir / "video1");  // a node that is not openable for writing
  auto errors = probeVideoDevices(dir.path());
  // Directory iteration has no fixed order, so the errors are sorted before comparing. The result
  // has two entries for three files, since audio0 is not probed.
  std::sort(errors.begin(), errors.end());
  EXPECT_EQ(errors, (std::vector<int>{0, EISDIR}));

  DeviceCameraPermission permission(dir.path());
  // The callback runs on another thread while this one polls, so everything they share is atomic.
  std::atomic<int> answers{0};
  std::atomic<bool> granted{false};
  std::atomic<bool> onOtherThread{false};
  const auto caller = std::this_thread::get_id();
  permission.request([&](bool g) {
    granted = g;
    onOtherThread = std::this_thread::get_id() != caller;
    // Counted last: once the waiting thread sees 1, the two flags before it are already set.
    ++answers;
  });
  ASSERT_TRUE(gestly::testing::waitUntil([&] { return answers.load() == 1; }));
  EXPECT_TRUE(granted);
  EXPECT_TRUE(onOtherThread);
}

// ---- single instance ----

TEST(SingleInstance, SecondLaunchAsksTheFirstToReopenAndTheFirstKeepsRunning) {
  // The running instance accepts and answers connections from Qt's event loop, so an application
  // must exist and the test must keep processing events.
  qtApp();
  gestly::testing::TempDir dir;
  SingleInstance first(dir / "gestly");
  int reopened = 0;
  const dispatch::Subscription heard9 = first.onReopen.connect([&](const HandOver&) { ++reopened; });
  ASSERT_EQ(first.claim(), SingleInstance::Outcome::primary);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "gestly").c_str(), &info), 0);
  // Only the owner may enter the folder; the mask drops the file type bits that stat returns in
  // the same field.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The second round shows that the first instance still holds its claim and still answers after
  // being asked once.
  for (int round = 1; round <= 2; ++round) {
    std::atomic<int> outcome{-1};
    // claim waits for the running instance's answer, which comes from this thread's event loop.
    // Called on this thread, it would block the very loop it is waiting for.
    std::thread second([&] { outcome = static_cast<int>(SingleInstance(dir / "gestly").claim()); });
    EXPECT_TRUE(spinUntil([&] { return outcome.load() >= 0; }));
    second.join();
    EXPECT_EQ(outcome.load(), static_cast<int>(SingleInstance::Outcome::handedOver));
    EXPECT_TRUE(spinUntil([&] { return reopened == round; }));
  }
}

TEST(SingleInstance, ALeftoverSocketFromAGoneProcessDoesNotBlockTheNextStart) {
  qtApp();
  gestly::testing::TempDir dir;
  // The folder has to be private, or claim would refuse it as unsafe before it ever looked at the
  // leftover socket.
  fs::create_directory(dir / "gestly");
  ::chmod((dir / "gestly").c_str(), 0700);
  gestly::testing::writeFile(dir / "gestly/gestly.socket", "stale");
  SingleInstance next(dir / "gestly");
  EXPECT_EQ(next.claim(), SingleInstance::Outcome::primary);
}

// A connected client that sends nothing.
int idleConnection(const fs::path& socketPath) {
  // The caller owns the returned descriptor and has to close it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds; the zeroed address then guarantees the
  // terminator.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  // connect succeeds once the kernel has queued the connection, so this works on the same thread
  // that later accepts it.
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << errno;
  return fd;
}

TEST(SingleInstance, IdleConnectionsDoNotHoldUpASecondLaunch) {
  qtApp();
  gestly::testing::TempDir dir;
  SingleInstance first(dir / "gestly");
  int reopened = 0;
  const dispatch::Subscription heard10 = first.onReopen.connect([&](const HandOver&) { ++reopened; });
  ASSERT_EQ(first.claim(), SingleInstance::Outcome::primary);
  std::vector<int> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(idleConnection(dir / "gestly/gestly.socket"));
    QCoreApplication::processEvents();  // the running one accepts them as they come
  }

  // The second launch gives up after its own deadline; served one after the other, twenty idle
  // connections would outlast it.
  std::atomic<int> outcome{-1};
  std::thread second([&] { outcome = static_cast<int>(SingleInstance(dir / "gestly").claim()); });
  EXPECT_TRUE(spinUntil([&] { return outcome.load() >= 0; }));
  second.join();
  EXPECT_EQ(outcome.load(), static_cast<int>(SingleInstance::Outcome::handedOver));
  EXPECT_TRUE(spinUntil([&] { return reopened == 1; }));

  // The idle ones are hung up on, unanswered.
  for (const int fd : idle) {
    // poll reports a closed connection as readable, so this waits for the hang-up without blocking
    // the event loop.
    EXPECT_TRUE(spinUntil([&] {
      pollfd p{fd, POLLIN, 0};
      return ::poll(&p, 1, 0) == 1;
    }));
    char byte = 0;
    // recv gives 0 at the end of the stream, with no byte before it: the idle client got no
    // answer.
    EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), 0);
    ::close(fd);
  }
  // Checked again after the hang-ups, since a connection that closes without a request must not
  // count as a launch.
  EXPECT_EQ(reopened, 1);
}

TEST(SingleInstance, TheRequestCarriesTheLaunchTokensAndOnlyWellFormedOnes) {
  struct Case {
    HandOver handOver;
    std::string line;
  };
  // One character over the limit: 256 is dropped while the 255 of the startup id beside it is
  // kept. A bad token costs only itself, not the rest of the request.
  const std::string longToken(256, 'x');
  const Case cases[] = {
      {{}, "reopen\n"},
      {{"gnome-shell/Terminal/1234-3-host_TIME42", ""},
       "reopen activation-token=gnome-shell/Terminal/1234-3-host_TIME42\n"},
      {{"", "xterm-42_TIME1000"}, "reopen startup-id=xterm-42_TIME1000\n"},
      {{"a=b", "c"}, "reopen activation-token=a=b startup-id=c\n"},
      // A token that would break the line, or that no desktop makes, is left out.
      {{"two words", "line\nbreak"}, "reopen\n"},
      {{longToken, std::string(255, 'y')}, "reopen startup-id=" + std::string(255, 'y') + "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(handOverRequest(c.handOver), c.line);
    const auto parsed = parseHandOverRequest(c.line);
    ASSERT_TRUE(parsed.has_value()) << c.line;
    // Compares written lines rather than the structs, because a dropped token makes the parsed
    // hand-over differ from the original one.
    EXPECT_EQ(handOverRequest(*parsed), c.line) << "read back as written";
  }

  struct Reading {
    std::string line;
    std::optional<HandOver> handOver;
  };
  // Unknown fields, empty values and doubled spaces are tolerated. A different verb, a missing
  // newline or an overlong line rejects the whole request.
  const Reading readings[] = {
      {"reopen future-field=1 activation-token=abc\n", HandOver{"abc", ""}},
      {"reopen activation-token= startup-id=s\n", HandOver{"", "s"}},
      {"reopen  activation-token=abc\n", HandOver{"abc", ""}},
      {"reopened\n", std::nullopt},
      {"reopen", std::nullopt},
      {"open activation-token=abc\n", std::nullopt},
      {"reopen activation-token=" + std::string(2000, 'x') + "\n", std::nullopt},
  };
  for (const Reading& r : readings) EXPECT_EQ(parseHandOverRequest(r.line), r.handOver) << r.line;

  gestly::testing::ScopedEnv token("XDG_ACTIVATION_TOKEN", "t1");
  gestly::testing::ScopedEnv startup("DESKTOP_STARTUP_ID", std::nullopt);
  EXPECT_EQ(HandOver::fromEnvironment(), (HandOver{"t1", ""}));
}

// Sends `request` in two pieces on a new connection and waits for the answer.
std::string ask(const fs::path& socketPath, const std::string& request) {
  const int fd = idleConnection(socketPath);
  // Cut in the middle, with events processed in between, so the server may meet half a request and
  // has to wait for the rest.
  const std::size_t half = request.size() / 2;
  ::send(fd, request.data(), half, MSG_NOSIGNAL);
  QCoreApplication::processEvents();
  ::send(fd, request.data() + half, request.size() - half, MSG_NOSIGNAL);
  std::string answer;
  // Ends on a full line or on a hang-up, where recv gives 0. A negative result means nothing has
  // arrived yet and the loop goes on, so a request closed without an answer returns an empty
  // string.
  spinUntil([&] {
    char buffer[16];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
    return n == 0 || answer.find('\n') != std::string::npos;
  });
  ::close(fd);
  return answer;
}

TEST(SingleInstance, TheRunningOneHearsTheTokensOfTheLaunchThatAsked) {
  qtApp();
  gestly::testing::TempDir dir;
  SingleInstance first(dir / "gestly");
  std::vector<HandOver> seen;
  const dispatch::Subscription heard11 =
      first.onReopen.connect([&](const HandOver& handOver) { seen.push_back(handOver); });
  ASSERT_EQ(first.claim(), SingleInstance::Outcome::primary);
  const fs::path socketPath = dir / "gestly/gestly.socket";

  EXPECT_EQ(ask(socketPath, "reopen activation-token=sway-token-1 startup-id=x\n"), "ok\n");
  EXPECT_EQ(ask(socketPath, "reopen\n"), "ok\n") << "the request of older versions";
  EXPECT_EQ(ask(socketPath, "reopen activation-token=sway-token-2\n"), "ok\n");
  EXPECT_EQ(ask(socketPath, "reopen activation-token=bad\x01token\n"), "ok\n");
  EXPECT_EQ(ask(socketPath, "reopen-me\n"), "");
  // Four entries for five requests: the bad token arrives as an empty hand-over, while "reopen-me"
  // is neither answered nor announced.
  EXPECT_EQ(seen, (std::vector<HandOver>{{"sway-token-1", "x"}, {}, {"sway-token-2", ""}, {}}));
}

TEST(SingleInstance, RefusesAFolderThatIsNotThisUsersOwn) {
  qtApp();
  gestly::testing::TempDir dir;
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* problem;
  };
  const Case cases[] = {
      {"open to everyone", [](const fs::path& f) { fs::create_directory(f), ::chmod(f.c_str(), 0777); },
       "is open to other users"},
      {"readable by the group", [](const fs::path& f) { fs::create_directory(f), ::chmod(f.c_str(), 0750); },
       "is open to other users"},
      {"made by another user",
       [&](const fs::path& f) {
         fs::create_directory(f);
         ::chmod(f.c_str(), 0700);
         // Giving a folder to another user takes root's rights, so this case fails for an ordinary
         // user. The assertion leaves only the lambda; the loop goes on after it.
         ASSERT_EQ(::chown(f.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
       },
       "belongs to another user"},
      {"a link to our own folder",
       [&](const fs::path& f) {
         // The target has the right owner and mode, so only the link itself can be the reason for
         // the refusal.
         fs::create_directory(dir / "target");
         ::chmod((dir / "target").c_str(), 0700);
         fs::create_directory_symlink(dir / "target", f);
       },
       "is not a folder"},
      {"a file", [](const fs::path& f) { gestly::testing::writeFile(f, ""); }, "is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name doubles as the folder name, which gives each case its own path.
    const fs::path folder = dir / c.name;
    c.make(folder);
    SingleInstance instance(folder);
    EXPECT_EQ(instance.claim(), SingleInstance::Outcome::unsafe);
    EXPECT_EQ(instance.problem(), folder.string() + " " + c.problem);
    // The refusal has to come before the socket is made: for the link, it would otherwise appear
    // in the target folder.
    EXPECT_FALSE(fs::exists(folder / "gestly.socket"));
  }
}

TEST(SingleInstance, DefaultFolderIsPerUserRuntimeFolder) {
  {
    gestly::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1234");
    EXPECT_EQ(SingleInstance::defaultFolder(), fs::path("/run/user/1234/gestly"));
  }
  // The temporary folder is shared by all users, so the fallback name carries the user id to keep
  // their instances apart.
  gestly::testing::ScopedEnv none("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(SingleInstance::defaultFolder(), fs::path("/tmp/gestly-" + std::to_string(::getuid())));
}

}  // namespace
}  // namespace gestly::platform
