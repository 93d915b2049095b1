/*
 * Checks that key strokes posted through XTest reach a window as exactly the expected events, and
 * that an action runner reports whether a key could be sent. The fixture shares one X server
 * across its tests and gives each test a new window; a test posts strokes, or fakes keys the user
 * holds, then compares what arrived before a sentinel, in order. Keys faked down stay down in the
 * shared server, so a test that presses one must lift it again. The blocked case runs outside the
 * fixture, against a display that cannot be opened.
 */
#include "platform/keys/key_posting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "actions/gesture_action.h"
#include "actions/log_capture.h"
#include "dispatch/manual_queue.h"
#include "platform/startup/platform_services.h"
#include "support.h"
#include "x_key_window.h"

namespace gestly::platform {
namespace {

using settings::KeyStroke;
using testing::KeyEvent;

// X key codes on an evdev-numbered server (Linux key code + 8).
constexpr unsigned kReturn = 36, kK = 45, kShiftL = 50, kControlL = 37, kAltL = 64, kShiftR = 62;

const KeyStroke kReturnStroke{36, 0, "Return"};
constexpr auto kShiftControl = settings::kShiftMask | settings::kControlMask;
// The first number is the stroke's own key code, not the X one: K is 40 here but reaches the
// window as 45. Return is 36 in both numberings, so only the K stroke shows that codes are
// translated.
const KeyStroke kShiftControlK{40, kShiftControl, "⌃⇧K"};

// Must cover each modifier that a test presses or a path posts. One left out would pass through
// keyEventsOnly as an ordinary key and break the exact lists in the tests.
bool isModifierKey(unsigned code) {
  return code == kShiftL || code == kShiftR || code == kControlL || code == kAltL || code == 133;
}

// The events on keys other than modifiers: what the application acts on.
std::vector<KeyEvent> keyEventsOnly(const std::vector<KeyEvent>& events) {
  std::vector<KeyEvent> keys;
  for (const auto& e : events) {
    if (!isModifierKey(e.keycode)) keys.push_back(e);
  }
  return keys;
}

// X reports the modifier state from just before the event, so a Shift press carries 0 and its
// release carries ShiftMask. The comparison is exact: one extra modifier in the state fails the
// match.
MATCHER_P3(IsKey, press, keycode, state, "") {
  return arg.press == press && arg.keycode == static_cast<unsigned>(keycode) &&
         arg.state == static_cast<unsigned>(state);
}

class XTestPosting : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built, so the server is already up when the window_
  // member is constructed.
  static void SetUpTestSuite() { server_ = std::make_unique<testing::XServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test posts keys without
    // a working server and window.
    ASSERT_TRUE(server_->ok());
    ASSERT_TRUE(window_.ready());
  }

  static std::unique_ptr<testing::XServer> server_;
  testing::XKeyWindow window_;
};
std::unique_ptr<testing::XServer> XTestPosting::server_;

TEST_F(XTestPosting, WindowReceivesReturnAndShiftControlKAndNothingElse) {
  XTestKeyPath path;
  ASSERT_TRUE(path.usable());
  path.post(kReturnStroke);
  path.post(kShiftControlK);
  const auto events = window_.eventsUntilSentinel();
  EXPECT_THAT(keyEventsOnly(events), ::testing::ElementsAre(IsKey(true, kReturn, 0), IsKey(false, kReturn, 0),
                                                            IsKey(true, kK, ShiftMask | ControlMask),
                                                            IsKey(false, kK, ShiftMask | ControlMask)));
  // The modifiers went down around the key and came up after it.
  EXPECT_THAT(events, ::testing::ElementsAre(IsKey(true, kReturn, 0), IsKey(false, kReturn, 0),
                                             IsKey(true, kShiftL, 0), IsKey(true, kControlL, ShiftMask),
                                             IsKey(true, kK, ShiftMask | ControlMask),
                                             IsKey(false, kK, ShiftMask | ControlMask),
                                             IsKey(false, kControlL, ShiftMask | ControlMask),
                                             IsKey(false, kShiftL, ShiftMask)));
  // The server outlives this test, so a modifier left down would colour the strokes of the tests
  // after it.
  EXPECT_FALSE(window_.isDown(kShiftL));
  EXPECT_FALSE(window_.isDown(kControlL));
}

TEST_F(XTestPosting, ModifierTheUserHoldsIsLiftedForTheStrokeAndRestored) {
  XTestKeyPath path;
  // Pressed before both strokes, so the second one also shows that the first put the user's Alt
  // back without letting it leak into a key.
  window_.fake(kAltL, true);  // the user holds Alt
  path.post(kShiftControlK);
  path.post(kReturnStroke);
  auto events = window_.eventsUntilSentinel();
  ASSERT_FALSE(events.empty());
  EXPECT_THAT(events.front(), IsKey(true, kAltL, 0));  // the user's own press
  events.erase(events.begin());
  // If Alt were still down during a stroke, its mask would be part of these states and the exact
  // match would fail.
  EXPECT_THAT(keyEventsOnly(events),
              ::testing::ElementsAre(IsKey(true, kK, ShiftMask | ControlMask),
                                     IsKey(false, kK, ShiftMask | ControlMask), IsKey(true, kReturn, 0),
                                     IsKey(false, kReturn, 0)));
  EXPECT_TRUE(window_.isDown(kAltL)) << "the held Alt was not restored";
  window_.fake(kAltL, false);
}

TEST_F(XTestPosting, HeldModifierTheStrokeNamesStaysDown) {
  XTestKeyPath path;
  // The first test shows that the path presses the left Shift when none is held. Holding the right
  // one checks that either side counts as shift.
  window_.fake(kShiftR, true);
  path.post(kShiftControlK);
  const auto events = window_.eventsUntilSentinel();
  // The right Shift already gives shift: only Control is added, and Shift is never released.
  EXPECT_THAT(events, ::testing::ElementsAre(IsKey(true, kShiftR, 0), IsKey(true, kControlL, ShiftMask),
                                             IsKey(true, kK, ShiftMask | ControlMask),
                                             IsKey(false, kK, ShiftMask | ControlMask),
                                             IsKey(false, kControlL, ShiftMask | ControlMask)));
  EXPECT_TRUE(window_.isDown(kShiftR));
  window_.fake(kShiftR, false);
}

TEST_F(XTestPosting, OnlyTheFourStrokeModifiersArePosted) {
  XTestKeyPath path;
  // Caps lock, numeric pad and device bits from a hand-edited file are ignored.
  path.post(KeyStroke{36, 0x10000 | 0x200000 | 0x800000 | 0xFF | settings::kShiftMask, "⇧Return"});
  // Posted after a valid stroke, so a list that ends with the release of Return shows that the
  // unknown code added no key event.
  path.post(KeyStroke{0xFFF, 0, "?"});  // no such key: skipped
  EXPECT_THAT(keyEventsOnly(window_.eventsUntilSentinel()),
              ::testing::ElementsAre(IsKey(true, kReturn, ShiftMask), IsKey(false, kReturn, ShiftMask)));
}

TEST_F(XTestPosting, RunnerPostsAKeyActionIntoTheFocusedWindow) {
  dispatch::ManualClock clock;
  dispatch::ManualQueue main(clock);
  // The uinput node does not exist, which leaves XTest as the only way the key can reach the
  // window.
  SystemKeyPoster keys(std::make_unique<XTestKeyPath>(),
                       std::make_unique<UinputKeyPath>("/nonexistent/uinput"));
  struct NoUrls final : actions::UrlOpener {
    void open(const std::string&, std::function<void(bool)> done) override { done(false); }
  } urls;
  actions::ActionRunner runner(main, urls, keys);
  EXPECT_EQ(keys.access(), (actions::KeyAccess{true, false}));
  int calls = 0;
  // Success is answered with nullopt, so the variable starts with a text; otherwise a callback
  // that never ran would look like success.
  std::optional<std::string> result = "not called";
  runner.run({settings::ActionKind::key, "", "", kShiftControlK}, [&](auto r, auto) {
    ++calls;
    result = r;
  });
  main.runPending();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(result, std::nullopt);
  EXPECT_THAT(keyEventsOnly(window_.eventsUntilSentinel()),
              ::testing::ElementsAre(IsKey(true, kK, ShiftMask | ControlMask),
                                     IsKey(false, kK, ShiftMask | ControlMask)));
}

TEST(KeyAccess, WithoutDisplayOrUinputTheKeyIsBlocked) {
  testing::TempDir dir;
  testing::writeFile(dir / "uinput", "");
  // Readable but not writable for the owner: usable() has to depend on write access, not on the
  // node merely existing.
  ASSERT_EQ(::chmod((dir / "uinput").c_str(), 0400), 0);
  XTestKeyPath noDisplay(":999999");
  UinputKeyPath readOnly(dir / "uinput");
  // root may write any file; the test then only checks the missing node.
  const bool rootCanWrite = ::access((dir / "uinput").c_str(), W_OK) == 0;
  EXPECT_FALSE(noDisplay.usable());
  EXPECT_EQ(readOnly.usable(), rootCanWrite);
  // A missing node fails for root as well, so this holds whoever runs the test.
  EXPECT_FALSE(UinputKeyPath(dir / "missing").usable());
  EXPECT_FALSE(UinputKeyPath(dir / "missing").prepare());

  SystemKeyPoster keys(std::make_unique<XTestKeyPath>(":999999"),
                       std::make_unique<UinputKeyPath>(dir / "missing"));
  EXPECT_FALSE(keys.available());
  dispatch::ManualClock clock;
  dispatch::ManualQueue main(clock);
  struct NoUrls final : actions::UrlOpener {
    void open(const std::string&, std::function<void(bool)> done) override { done(false); }
  } urls;
  actions::ActionRunner runner(main, urls, keys);
  // Created before run, so that the line about the blocked key falls inside what it captures.
  testing::LogLines log;
  std::optional<std::string> result;
  runner.run({settings::ActionKind::key, "", "", kReturnStroke}, [&](auto r, auto) { result = r; });
  EXPECT_EQ(result, std::nullopt);  // not before run returns
  main.runPending();
  EXPECT_EQ(result, "needs key access");
  EXPECT_EQ(log.added(), std::vector<std::string>{"key blocked: accessibility=false postEvent=false"});
}

}  // namespace
}  // namespace gestly::platform

namespace gestly::platform {
namespace {

TEST_F(XTestPosting, FactoryPicksXTestOnX11AndOnlyUinputOnWayland) {
  {
    // The environment is set before makePlatformServices is called, because the choice between the
    // paths depends on it. The inner block restores it before the Wayland case begins.
    testing::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    testing::ScopedEnv type("XDG_SESSION_TYPE", "x11");
    const auto services = makePlatformServices();
    ASSERT_TRUE(services.urls && services.keys && services.urlHandlers);
    // This machine has no uinput device: XTest on the private display is the one way.
    EXPECT_EQ(services.keys->access(), (actions::KeyAccess{true, false}));
    services.keys->post(kReturnStroke);
    EXPECT_THAT(keyEventsOnly(window_.eventsUntilSentinel()),
                ::testing::ElementsAre(IsKey(true, kReturn, 0), IsKey(false, kReturn, 0)));
  }
  {
    // The suite's X server is still running here, so x11 turns false because of WAYLAND_DISPLAY
    // and not for want of a display.
    testing::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    const auto services = makePlatformServices();
    EXPECT_EQ(services.keys->access().x11, false);
  }
}

}  // namespace
}  // namespace gestly::platform
