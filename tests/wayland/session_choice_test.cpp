// The start-up decision of key path and panel kind for every kind of session, and the display check
// that stops Gestly before Qt would abort.
#include "platform/startup/session_choice.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/desktop/display_check.h"
#include "support.h"

namespace gestly::platform {
namespace {

// First line of the message expected when a Wayland session has no way to send keys. Three cases
// add their own panel line to it, wrapped in std::string because two C strings cannot be joined
// with +.
constexpr const char* kNoKeysWayland =
    "keys: none (the compositor offers no virtual keyboard, /dev/uinput is not writable and there is no "
    "remote desktop portal)";

// Taken together the cases fix an order. On Wayland the keys go by virtual keyboard, then uinput,
// then portal, and the panel by layer shell, then notifications, then none. On X11 it is XTest and
// a window even where uinput or a portal is there too. Example: KDE has no virtual keyboard, so a
// writable uinput wins over its portal, and without uinput the portal is taken.
TEST(SessionChoice, EachSessionGetsItsKeyPathAndPanel) {
  struct Expected {
    KeyRoute keys;
    PanelKind panel;
    std::string message;
  };
  struct Case {
    const char* session;
    // Filled by position, with eight bools among the ten values, so two swapped flags still
    // compile and quietly describe another session. Check a new row against the list of facts
    // below.
    SessionFacts facts;
    Expected expected;
  };
  // Facts: wayland, x11, XDG_SESSION_TYPE, Qt Wayland plugin, virtual keyboard, layer shell, uinput,
  // notifications, remote desktop portal, desktop.
  const Case cases[] = {
      {"sway",
       {true, false, "wayland", true, true, true, false, false, false, ""},
       {KeyRoute::virtualKeyboard, PanelKind::layerShell,
        "keys: wayland virtual keyboard\npanel: wayland layer shell"}},
      {"sway with a writable uinput: the virtual keyboard still comes first",
       {true, true, "wayland", true, true, true, true, true, false, ""},
       {KeyRoute::virtualKeyboard, PanelKind::layerShell,
        "keys: wayland virtual keyboard\npanel: wayland layer shell"}},
      {"GNOME: neither protocol, notifications",
       {true, true, "wayland", true, false, false, false, true, false, ""},
       {KeyRoute::none, PanelKind::notification,
        std::string(kNoKeysWayland) + "\npanel: desktop notifications"}},
      {"GNOME: the remote desktop portal",
       {true, true, "wayland", true, false, false, false, true, true, "GNOME"},
       {KeyRoute::remoteDesktop, PanelKind::notification,
        "keys: remote desktop portal\npanel: desktop notifications"}},
      {"GNOME with the uinput rule in place: uinput asks nobody, so it comes before the portal",
       {true, true, "wayland", true, false, false, true, true, true, "GNOME"},
       {KeyRoute::uinput, PanelKind::notification, "keys: uinput\npanel: desktop notifications"}},
      {"KDE: layer shell, no virtual keyboard",
       {true, true, "wayland", true, false, true, true, true, true, "KDE"},
       {KeyRoute::uinput, PanelKind::layerShell, "keys: uinput\npanel: wayland layer shell"}},
      {"KDE without the uinput rule: the portal",
       {true, true, "wayland", true, false, true, false, true, true, "KDE"},
       {KeyRoute::remoteDesktop, PanelKind::layerShell,
        "keys: remote desktop portal\npanel: wayland layer shell"}},
      {"sway with a portal as well: the virtual keyboard asks nobody",
       {true, false, "wayland", true, true, true, false, false, true, "sway"},
       {KeyRoute::virtualKeyboard, PanelKind::layerShell,
        "keys: wayland virtual keyboard\npanel: wayland layer shell"}},
      {"X11 with a portal: XTest",
       {false, true, "x11", false, false, false, false, true, true, "GNOME"},
       {KeyRoute::xtest, PanelKind::window, "keys: x11 xtest\npanel: x11 window"}},
      {"Weston: nothing to show the panel with, and never a window",
       {true, false, "wayland", true, false, false, false, false, false, ""},
       {KeyRoute::none, PanelKind::none,
        std::string(kNoKeysWayland) + "\npanel: none (no layer shell and no notification service)"}},
      {"XDG_SESSION_TYPE=wayland without WAYLAND_DISPLAY: XTest would reach only Xwayland's clients",
       {false, true, "wayland", true, false, false, false, true, false, ""},
       {KeyRoute::none, PanelKind::notification,
        std::string(kNoKeysWayland) + "\npanel: desktop notifications"}},
      {"WAYLAND_DISPLAY names a compositor that does not answer, with an X display",
       {true, true, "", true, false, false, true, false, false, ""},
       {KeyRoute::uinput, PanelKind::none,
        "keys: uinput\npanel: none (no layer shell and no notification service)"}},
      {"X11",
       {false, true, "x11", false, false, false, false, true, false, ""},
       {KeyRoute::xtest, PanelKind::window, "keys: x11 xtest\npanel: x11 window"}},
      {"X11 without XDG_SESSION_TYPE",
       {false, true, "", false, false, false, true, false, false, ""},
       {KeyRoute::xtest, PanelKind::window, "keys: x11 xtest\npanel: x11 window"}},
      {"Wayland without Qt's plugin: windows through Xwayland",
       {true, true, "wayland", false, true, true, false, false, false, ""},
       {KeyRoute::virtualKeyboard, PanelKind::layerShell,
        "keys: wayland virtual keyboard\npanel: wayland layer shell\n"
        "qt: no Wayland platform plugin (package qt6-wayland); windows go through Xwayland"}},
      {"Wayland without Qt's plugin or an X display",
       {true, false, "wayland", false, true, true, false, false, false, ""},
       {KeyRoute::virtualKeyboard, PanelKind::layerShell,
        "keys: wayland virtual keyboard\npanel: wayland layer shell\n"
        "qt: no Wayland platform plugin (package qt6-wayland) and no X display"}},
      {"a console with uinput",
       {false, false, "tty", false, false, false, true, false, false, ""},
       {KeyRoute::uinput, PanelKind::none, "keys: uinput\npanel: none (no X display)"}},
  };
  for (const Case& c : cases) {
    const StartupChoice choice = chooseStartup(c.facts);
    // The checks are EXPECT and carry the session's description, so one wrong row is named and the
    // rows after it still run.
    EXPECT_EQ(choice.keys, c.expected.keys) << c.session;
    EXPECT_EQ(choice.panel, c.expected.panel) << c.session;
    // The whole text is compared: the keys line, the panel line and, where Qt lacks its Wayland
    // plugin, a third line starting with "qt:".
    EXPECT_EQ(choice.message, c.expected.message) << c.session;
    // Here the sentence for the user only has to exist, even when there is no key route; its
    // wording is checked in the next test.
    EXPECT_FALSE(choice.keyPath.empty()) << c.session;
  }
}

// The desktop's name, the last of the facts, goes into the sentence, and an empty one reads "the
// desktop". When no route is left, the sentence depends on the session: Wayland lists uinput,
// virtual keyboard and portal as missing, while a console lists the X display and uinput.
TEST(SessionChoice, TheKeyPathIsNamedForTheUserWithWhatIsMissing) {
  struct Case {
    SessionFacts facts;
    const char* sentence;
  };
  const Case cases[] = {
      {{true, false, "wayland", true, true, true, false, false, false, "sway"},
       "Keys are sent through the virtual keyboard of sway."},
      {{true, false, "wayland", true, true, true, false, false, false, ""},
       "Keys are sent through the virtual keyboard of the desktop."},
      {{true, true, "wayland", true, false, false, false, true, true, "GNOME"},
       "Keys are sent through the remote desktop portal of GNOME, once you allow it when it asks. GNOME 43 "
       "asks again in each session."},
      {{true, true, "wayland", true, false, false, true, true, false, "GNOME"},
       "Keys are sent through a virtual keyboard made with /dev/uinput."},
      {{false, true, "x11", false, false, false, false, false, false, ""},
       "Keys are sent through XTest, the X server's test extension."},
      {{true, true, "wayland", true, false, false, false, true, false, "GNOME"},
       "No way to send keys: /dev/uinput is not writable and the desktop offers no virtual keyboard or "
       "remote desktop portal."},
      {{false, false, "tty", false, false, false, false, false, false, ""},
       "No way to send keys: there is no X display and /dev/uinput is not writable."},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseStartup(c.facts).keyPath, c.sentence);
}

// A socket that accepts connections, standing in for a compositor's.
class ListeningSocket {
 public:
  // Once listen() has returned, a connect() to the path succeeds although nothing here calls
  // accept(): the kernel completes the connection and queues it.
  explicit ListeningSocket(const std::filesystem::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed because string::copy writes no terminator; the bytes left over end the path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The last byte stays zero. The path has to fit in what remains of sun_path, since a longer
    // one would be cut and the socket would not be where WAYLAND_DISPLAY points.
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    // A failed socket() is caught here as well, because bind() refuses the descriptor -1.
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 4) != 0) {
      // An ASSERT cannot be used in a constructor, as it returns from the function, so the failure
      // is recorded and the test goes on.
      ADD_FAILURE() << "cannot listen on " << path;
    }
  }
  // Closing ends the listening but leaves the socket's file in the folder.
  ~ListeningSocket() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;

 private:
  int fd_ = -1;
};

// The compositor answers in the first two blocks, so what varies there is the plugin folder and
// DISPLAY; in the last one the plugin is there but the compositor is not.
TEST(DisplayCheck, AWaylandCompositorNeedsQtsWaylandPluginOrAnXDisplay) {
  // Declared before the socket, so it is destroyed after it.
  gestly::testing::TempDir dir;
  const std::filesystem::path compositor = dir / "wayland-test";
  ListeningSocket socket(compositor);
  const std::filesystem::path withPlugin = dir / "with";
  const std::filesystem::path withoutPlugin = dir / "without";
  std::filesystem::create_directories(withPlugin);
  std::filesystem::create_directories(withoutPlugin);
  // An empty file is enough to count as the plugin here: the check is expected to pass without
  // loading it. The temporary stream closes at the end of the statement, so the file exists before
  // the first check.
  std::ofstream(withPlugin / kQtWaylandPlugin) << "";
  // This folder does hold a Qt platform plugin, only not the Wayland one, so the check has to look
  // for the right name.
  std::ofstream(withoutPlugin / kQtXcbPlugin) << "";
  // Keeps a platform set in the tester's own environment from turning this into the chosen-by-hand
  // case of the next test.
  gestly::testing::ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
  // A full path, which libwayland uses as it stands instead of looking under XDG_RUNTIME_DIR.
  gestly::testing::ScopedEnv wayland("WAYLAND_DISPLAY", compositor.string());

  {
    gestly::testing::ScopedEnv x11("DISPLAY", std::nullopt);
    EXPECT_EQ(displayProblem({withPlugin}), std::nullopt);
    EXPECT_EQ(displayProblem({withoutPlugin, withPlugin}), std::nullopt);  // any folder Qt searches
    const auto problem = displayProblem({withoutPlugin});
    // Stops the test here, since the next check dereferences the optional.
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(*problem, "no display: WAYLAND_DISPLAY=" + compositor.string() +
                            " answers but Qt's Wayland platform plugin is missing (not in " +
                            withoutPlugin.string() + "; install qt6-wayland), and DISPLAY is not set");
  }
  {
    gestly::testing::ScopedEnv x11("DISPLAY", ":999");  // no such X server
    const auto problem = displayProblem({withoutPlugin});
    ASSERT_TRUE(problem.has_value());
    // Only the end of the message differs from the block above, so only that part is looked for.
    EXPECT_NE(problem->find("and DISPLAY=:999 cannot be opened"), std::string::npos) << *problem;
  }
  {
    // A compositor that does not answer: the old message, naming both.
    gestly::testing::ScopedEnv gone("WAYLAND_DISPLAY", (dir / "wayland-gone").string());
    gestly::testing::ScopedEnv x11("DISPLAY", std::nullopt);
    // Having the plugin does not help when nobody answers. DISPLAY is unset, so the message names
    // WAYLAND_DISPLAY alone.
    EXPECT_EQ(displayProblem({withPlugin}),
              "no display: cannot connect to the desktop session (WAYLAND_DISPLAY=" +
                  (dir / "wayland-gone").string() + ")");
  }
}

// QT_QPA_PLATFORM may list several platforms separated by semicolons; one usable entry is enough,
// and when none is, the reasons are joined in the order of the list. With DISPLAY unset,
// "xcb;wayland" passes in the full folder through its second entry and gives two reasons in the
// empty one.
TEST(DisplayCheck, APlatformChosenByHandMustHaveItsPluginAndItsDisplay) {
  gestly::testing::TempDir dir;
  const std::filesystem::path compositor = dir / "wayland-test";
  ListeningSocket socket(compositor);
  const std::filesystem::path all = dir / "all";
  const std::filesystem::path none = dir / "none";
  std::filesystem::create_directories(all);
  std::filesystem::create_directories(none);
  for (const char* plugin : {kQtWaylandPlugin, kQtXcbPlugin}) std::ofstream(all / plugin) << "";
  gestly::testing::ScopedEnv wayland("WAYLAND_DISPLAY", compositor.string());
  // Unset for the whole test, so xcb fails even where its plugin is present. In the empty folder
  // the missing plugin is the reason given, not the display.
  gestly::testing::ScopedEnv x11("DISPLAY", std::nullopt);
  struct Case {
    // The name ends at a colon, as what follows are options for the plugin: "wayland:nohidpi"
    // needs the same file as "wayland". "wayland-egl" is a platform of its own, which that file
    // does not satisfy.
    const char* platform;
    std::filesystem::path folder;
    std::optional<std::string> problem;  // the part after "cannot be used: "
  };
  const Case cases[] = {
      {"wayland", all, std::nullopt},
      {"wayland", none,
       "Qt's Wayland platform plugin is missing (not in " + none.string() + "; install qt6-wayland)"},
      {"wayland-egl", all,
       "Qt's Wayland platform plugin is missing (not in " + all.string() + "; install qt6-wayland)"},
      {"xcb", all, "DISPLAY is not set"},
      {"xcb;wayland", all, std::nullopt},  // Qt tries the next one
      {"xcb;wayland", none,
       "Qt's X11 platform plugin is missing (not in " + none.string() +
           "); Qt's Wayland platform plugin is missing (not in " + none.string() + "; install qt6-wayland)"},
      {"wayland:nohidpi", all, std::nullopt},
      {"offscreen", none, std::nullopt},  // needs no desktop: Qt's business
  };
  for (const Case& c : cases) {
    // Lives for one turn of the loop, so each case sees only its own platform.
    gestly::testing::ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
    const auto problem = displayProblem({c.folder});
    if (!c.problem) {
      EXPECT_EQ(problem, std::nullopt) << c.platform;
    } else {
      EXPECT_EQ(problem,
                "no display: QT_QPA_PLATFORM=" + std::string(c.platform) + " cannot be used: " + *c.problem)
          << c.platform;
    }
  }
  // Now the plugin is there and the compositor is not, so the reason must be the display.
  gestly::testing::ScopedEnv gone("WAYLAND_DISPLAY", (dir / "wayland-gone").string());
  gestly::testing::ScopedEnv platform("QT_QPA_PLATFORM", "wayland");
  EXPECT_EQ(displayProblem({all}), "no display: QT_QPA_PLATFORM=wayland cannot be used: WAYLAND_DISPLAY=" +
                                       (dir / "wayland-gone").string() + " does not answer");
}

// The two variables differ in kind: QT_PLUGIN_PATH lists plugin roots, each with a "platforms"
// folder inside, while QT_QPA_PLATFORM_PLUGIN_PATH names the folder of the platform plugins
// itself.
TEST(DisplayCheck, QtsPluginFoldersAreThoseQtSearches) {
  gestly::testing::TempDir dir;
  std::filesystem::create_directories(dir / "extra/platforms");
  // The first entry does not exist and must not keep the second from being found.
  gestly::testing::ScopedEnv extra("QT_PLUGIN_PATH", "/nonexistent:" + (dir / "extra").string());
  gestly::testing::ScopedEnv chosen("QT_QPA_PLATFORM_PLUGIN_PATH", (dir / "chosen").string());
  const auto folders = qtPlatformPluginFolders();
  // front() on an empty vector is undefined, so the test stops here if there is none.
  ASSERT_FALSE(folders.empty());
  // The folder chosen by hand comes first, and it is listed although this test never creates it.
  EXPECT_EQ(folders.front(), dir / "chosen");
  EXPECT_NE(std::find(folders.begin(), folders.end(), dir / "extra/platforms"), folders.end());
  // Qt's own folder, where this machine's plugins are.
  EXPECT_TRUE(std::any_of(folders.begin(), folders.end(), [](const std::filesystem::path& folder) {
    // Needs Qt's xcb plugin installed on the machine that runs the test; one folder holding it is
    // enough.
    return std::filesystem::exists(folder / kQtXcbPlugin);
  }));
}

}  // namespace
}  // namespace gestly::platform
