/*
 * Sends real key presses through XTest to a Qt window on a private X server and checks which key
 * stroke each press is turned into. A stroke is posted with a key code, modifier flags and an
 * empty label, and should come back with the same code and flags plus the label a user would read.
 * The tests share one X server and one QApplication, which the fixture starts once for the suite.
 * The display tests show a window, wait until it is active, post, and then pump Qt's events until
 * the presses have arrived. The last test skips the display and hands made-up events straight to
 * the conversion.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <memory>

#include "platform/keys/key_posting.h"
#include "support.h"
#include "ui/qt_key_recording.h"

namespace gestly::platform {
namespace {

using settings::KeyStroke;
constexpr auto kShift = settings::kShiftMask, kControl = settings::kControlMask,
               kOption = settings::kOptionMask, kCommand = settings::kCommandMask;

// Records what the key recorder would: one stroke (or none) per key press the window receives.
class RecordingWidget final : public QWidget {
 public:
  // In order of arrival; a press that gives no stroke is kept as nullopt, so the size counts raw
  // presses and not strokes.
  std::vector<std::optional<KeyStroke>> presses;

 protected:
  // Tab gets here as well, because the window has no other widget to move the focus to.
  void keyPressEvent(QKeyEvent* event) override { presses.push_back(ui::keyStrokeFromQtEvent(*event)); }
};

class QtKeyRecording : public ::testing::Test {
 protected:
  // The order matters: QApplication connects to the display as it is constructed, so the server
  // must be up and the platform name set before that.
  static void SetUpTestSuite() {
    server_ = std::make_unique<testing::XServer>();
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
    // static and outlast this function.
    static int argc = 1;
    static char name[] = "platform_qt_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  static void TearDownTestSuite() {
    // The application goes first, while the display it is connected to still exists.
    app_.reset();
    server_.reset();
  }

  void SetUp() override { ASSERT_TRUE(server_->ok()); }

  static std::unique_ptr<testing::XServer> server_;
  static std::unique_ptr<QApplication> app_;
};
std::unique_ptr<testing::XServer> QtKeyRecording::server_;
std::unique_ptr<QApplication> QtKeyRecording::app_;

// Drops the presses that gave no stroke. Posting Shift with code 18 also delivers a press of Shift
// itself; without this filter that nullopt would shift the later entries away from their cases.
std::vector<KeyStroke> recorded(const RecordingWidget& widget) {
  std::vector<KeyStroke> strokes;
  for (const auto& p : widget.presses) {
    if (p) strokes.push_back(*p);
  }
  return strokes;
}

TEST_F(QtKeyRecording, RealKeyPressesOnTheDisplayBecomeStrokes) {
  RecordingWidget widget;
  widget.resize(200, 100);
  widget.show();
  widget.activateWindow();
  // Key events go to the window that has the focus, so nothing may be posted before this one is
  // active. No event loop runs here, so the condition itself has to process the events that bring
  // the news.
  ASSERT_TRUE(testing::waitUntil([&] {
    QApplication::processEvents();
    return widget.isActiveWindow();
  }));

  struct Case {
    KeyStroke posted;
    KeyStroke expected;
  };
  // Labels name the key in upper case even without Shift (code 0 gives "A"), but a shifted digit
  // key shows what it types: code 18 with Shift gives "Shift+!". Two cases spell the flags as
  // numbers, which also pins the stored bits: Shift and Command make 0x120000, and all four make
  // 0x1E0000.
  const Case cases[] = {
      {{36, 0, ""}, {36, 0, "Return"}},
      {{76, 0, ""}, {76, 0, "KP Enter"}},
      {{40, kShift | kCommand, ""}, {40, 0x120000, "Shift+Super+K"}},
      {{40, kShift | kControl | kOption | kCommand, ""}, {40, 0x1E0000, "Ctrl+Alt+Shift+Super+K"}},
      {{123, kControl | kOption, ""}, {123, kControl | kOption, "Ctrl+Alt+Left"}},
      {{18, kShift, ""}, {18, kShift, "Shift+!"}},
      {{0, 0, ""}, {0, 0, "A"}},
      {{0, kControl, ""}, {0, kControl, "Ctrl+A"}},
      {{53, 0, ""}, {53, 0, "Esc"}},
      {{48, 0, ""}, {48, 0, "Tab"}},
      {{49, 0, ""}, {49, 0, "Space"}},
      {{51, 0, ""}, {51, 0, "Backspace"}},
      {{117, 0, ""}, {117, 0, "Delete"}},
      // Keys that type no text, by their Linux names.
      {{122, 0, ""}, {122, 0, "F1"}},
      {{96, kControl, ""}, {96, kControl, "Ctrl+F5"}},
      {{111, 0, ""}, {111, 0, "F12"}},
      {{115, 0, ""}, {115, 0, "Home"}},
      {{119, 0, ""}, {119, 0, "End"}},
      {{116, 0, ""}, {116, 0, "Page Up"}},
      {{121, 0, ""}, {121, 0, "Page Down"}},
      {{114, 0, ""}, {114, 0, "Insert"}},
      {{110, 0, ""}, {110, 0, "Menu"}},
      {{74, 0, ""}, {74, 0, "Mute"}},
  };
  XTestKeyPath keys;
  ASSERT_TRUE(keys.usable());
  // Everything is posted before any event is processed; the display delivers the presses in the
  // order posted, so stroke i belongs to case i.
  for (const auto& c : cases) keys.post(c.posted);
  const std::size_t expectedCount = std::size(cases);
  ASSERT_TRUE(testing::waitUntil([&] {
    QApplication::processEvents();
    return recorded(widget).size() >= expectedCount;
  }));
  const auto strokes = recorded(widget);
  for (std::size_t i = 0; i < expectedCount; ++i) EXPECT_EQ(strokes[i], cases[i].expected) << i;
  // The modifier presses themselves recorded nothing.
  EXPECT_GT(widget.presses.size(), strokes.size());
}

TEST_F(QtKeyRecording, CapsLockIsDroppedFromTheStroke) {
  RecordingWidget widget;
  widget.resize(200, 100);
  widget.show();
  widget.activateWindow();
  ASSERT_TRUE(testing::waitUntil([&] {
    QApplication::processEvents();
    return widget.isActiveWindow();
  }));
  XTestKeyPath keys;
  const KeyStroke capsLock{57, 0, ""};
  // Caps Lock is on for the next press and is switched off again after it, since the server and
  // its lock state are shared with the other tests.
  keys.post(capsLock);
  keys.post({0, 0, ""});
  keys.post(capsLock);
  ASSERT_TRUE(testing::waitUntil([&] {
    QApplication::processEvents();
    // Counts raw presses: Caps Lock, A, Caps Lock.
    return widget.presses.size() >= 3;
  }));
  EXPECT_EQ(widget.presses[0], std::nullopt);  // Caps Lock alone records nothing
  EXPECT_EQ(widget.presses[1], (KeyStroke{0, 0, "A"}));
}

// An event constructed this way carries native codes of zero, so the stroke can come only from
// Qt's key and modifiers. With Ctrl held the text is a control character ("\x0b" for K), yet the
// label must still say K.
TEST_F(QtKeyRecording, EventsWithoutNativeCodesUseQtsKey) {
  struct Case {
    QKeyEvent event;
    std::optional<KeyStroke> expected;
  };
  const Case cases[] = {
      {{QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r"}, KeyStroke{36, 0, "Return"}},
      {{QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, "\r"}, KeyStroke{76, 0, "KP Enter"}},
      {{QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, "\x0b"},
       KeyStroke{40, kShift | kControl, "Ctrl+Shift+K"}},
      {{QEvent::KeyPress, Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier},
       KeyStroke{123, kControl | kOption, "Ctrl+Alt+Left"}},
      {{QEvent::KeyPress, Qt::Key_A, Qt::MetaModifier, "a"}, KeyStroke{0, kCommand, "Super+A"}},
      {{QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier}, std::nullopt},
      {{QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier}, std::nullopt},
      {{QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier}, KeyStroke{96, 0, "F5"}},
      {{QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier}, KeyStroke{114, 0, "Insert"}},
      {{QEvent::KeyPress, Qt::Key_VolumeUp, Qt::NoModifier}, KeyStroke{72, 0, "Volume Up"}},
      {{QEvent::KeyPress, Qt::Key_MediaPlay, Qt::NoModifier}, std::nullopt},  // no stored code to post
  };
  for (const auto& c : cases) EXPECT_EQ(ui::keyStrokeFromQtEvent(c.event), c.expected) << c.event.key();
}

}  // namespace
}  // namespace gestly::platform
