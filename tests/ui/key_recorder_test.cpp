// The key recorder on a real X server: keys are posted through XTEST and travel the whole way through
// the X server, Qt's xcb plugin, the shortcut map and the widgets, as a user's key presses would.
#include "ui/key_recorder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <algorithm>

#include "platform/keys/key_posting.h"
#include "window_rig.h"
#include "x_keys.h"

namespace gestly::ui {
namespace {

using settings::ActionKind;
using settings::KeyStroke;
using testing::spinUntil;
using testing::WindowRig;

// Every key press and shortcut override the application delivers past the recorder, with its receiver.
// Installed before the recorder arms, so the recorder's filter runs first.
class KeyWitness final : public QObject {
 public:
  KeyWitness() { QCoreApplication::instance()->installEventFilter(this); }
  ~KeyWitness() override { QCoreApplication::instance()->removeEventFilter(this); }
  KeyWitness(const KeyWitness&) = delete;
  KeyWitness& operator=(const KeyWitness&) = delete;

  struct Seen {
    int key;
    QObject* receiver;
  };
  std::vector<Seen> presses;

  [[nodiscard]] bool saw(int key) const {
    return std::any_of(presses.begin(), presses.end(), [key](const Seen& s) { return s.key == key; });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
      presses.push_back({static_cast<QKeyEvent*>(event)->key(), watched});
    }
    return false;
  }
};

class KeyRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.present());
    recorder = rig.view->row(Pose::thumbsUp)->keyRecorder();
    ASSERT_NE(recorder, nullptr);
    // The keyboard sits in another row's text field, where a stray key would show.
    field = rig.view->row(Pose::peace)->urlField();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }));
  }

  KeyStroke thumbsUpKey() const {
    return rig.store->settings()[Pose::thumbsUp].action.key.value_or(KeyStroke{});
  }

  // Presses and releases a stroke as the keyboard would.
  void press(const KeyStroke& stroke) { keys.post(stroke); }

  WindowRig rig;
  platform::XTestKeyPath keys;
  KeyRecorder* recorder = nullptr;
  QLineEdit* field = nullptr;
};

TEST_F(KeyRecorderTest, IdleShowsTheKeyRecordingShowsThePrompt) {
  EXPECT_EQ(recorder->text(), QStringLiteral("Return"));
  EXPECT_EQ(recorder->toolTip(),
            QStringLiteral("Click, then press the key or shortcut this gesture should send. Esc cancels; for "
                           "Esc itself, click the Esc button beside it."));
  recorder->click();
  EXPECT_TRUE(recorder->recording());
  EXPECT_EQ(recorder->text(), QStringLiteral("Press a key\u2026"));

  // A gesture without a key shows the invitation.
  settings::Settings noKey = rig.store->settings();
  noKey.gestures["thumbsUp"].action.key.reset();
  rig.store->setSettings(noKey);
  recorder->click();
  ASSERT_TRUE(spinUntil([&] { return recorder->text() == QStringLiteral("Record Key"); }));
}

TEST_F(KeyRecorderTest, EscAloneCancelsAndGoesNoFurther) {
  ASSERT_TRUE(keys.usable());
  KeyWitness witness;
  recorder->click();
  QPushButton* escape = recorder->escapeChoice();
  EXPECT_TRUE(escape->isVisible()) << "the way to record Esc itself is offered while recording";
  press({53, 0, ""});
  ASSERT_TRUE(spinUntil([&] { return !recorder->recording(); }));
  EXPECT_EQ(thumbsUpKey(), (KeyStroke{36, 0, "Return"}));
  EXPECT_EQ(recorder->text(), QStringLiteral("Return"));
  EXPECT_FALSE(escape->isVisible());
  EXPECT_EQ(rig.saves, 0);
  EXPECT_FALSE(witness.saw(Qt::Key_Escape)) << "a widget saw the cancelling key";
  EXPECT_TRUE(rig.frame->isVisible());
  EXPECT_TRUE(recorder->toolTip().contains(QStringLiteral("Esc cancels")));
}

TEST_F(KeyRecorderTest, EscIsRecordedWithAModifierOrFromItsButton) {
  ASSERT_TRUE(keys.usable());
  KeyWitness witness;
  recorder->click();
  press({53, settings::kShiftMask, ""});
  ASSERT_TRUE(spinUntil([&] { return !recorder->recording(); }));
  EXPECT_EQ(thumbsUpKey(), (KeyStroke{53, settings::kShiftMask, "Shift+Esc"}));
  EXPECT_EQ(recorder->text(), QStringLiteral("Shift+Esc"));
  EXPECT_FALSE(witness.saw(Qt::Key_Escape));

  recorder->click();
  QTest::mouseClick(recorder->escapeChoice(), Qt::LeftButton);
  EXPECT_FALSE(recorder->recording());
  EXPECT_EQ(thumbsUpKey(), (KeyStroke{53, 0, "Esc"}));
  EXPECT_EQ(recorder->text(), QStringLiteral("Esc"));
  EXPECT_EQ(rig.saves, 2);
}

TEST_F(KeyRecorderTest, RecordsAShortcutWithItsModifiersAndFiresNoShortcut) {
  ASSERT_TRUE(keys.usable());
  KeyWitness witness;
  recorder->click();
  press({40, settings::kShiftMask | settings::kControlMask, ""});  // Shift+Ctrl+K
  ASSERT_TRUE(spinUntil([&] { return !recorder->recording(); }));
  EXPECT_EQ(thumbsUpKey(), (KeyStroke{40, 0x60000, "Ctrl+Shift+K"}));  // stored in Linux words
  EXPECT_EQ(recorder->text(), QStringLiteral("Ctrl+Shift+K"));         // and shown in a Linux desktop's words
  EXPECT_FALSE(witness.saw(Qt::Key_K));

  // Ctrl+Q and Ctrl+W are the window's own "Quit Gestly" and "Close": recorded, not obeyed.
  recorder->click();
  press({12, settings::kControlMask, ""});
  ASSERT_TRUE(spinUntil([&] { return !recorder->recording(); }));
  EXPECT_EQ(thumbsUpKey(), (KeyStroke{12, settings::kControlMask, "Ctrl+Q"}));
  recorder->click();
  press({13, settings::kControlMask, ""});
  ASSERT_TRUE(spinUntil([&] { return !recorder->recording(); }));
  EXPECT_EQ(thumbsUpKey(), (KeyStroke{13, settings::kControlMask, "Ctrl+W"}));
  EXPECT_EQ(std::ranges::count(rig.commands.calls, "quit"), 0);
  EXPECT_EQ(rig.closes, 0);
  EXPECT_TRUE(rig.frame->isVisible());
  EXPECT_FALSE(witness.saw(Qt::Key_Q));
  EXPECT_FALSE(witness.saw(Qt::Key_W));
  EXPECT_EQ(field->text(), QString());
  EXPECT_EQ(rig.saves, 3);
}

TEST_F(KeyRecorderTest, AModifierAloneKeepsItRecording) {
  KeyWitness witness;
  recorder->click();
  ASSERT_TRUE(testing::tapShiftAlone());
  // The Shift press travels on to the field like any key the recorder has no use for.
  ASSERT_TRUE(spinUntil([&] { return witness.saw(Qt::Key_Shift); }));
  EXPECT_TRUE(recorder->recording());
  EXPECT_EQ(rig.saves, 0);

  press({0, 0, ""});  // then A
  ASSERT_TRUE(spinUntil([&] { return !recorder->recording(); }));
  EXPECT_EQ(thumbsUpKey(), (KeyStroke{0, 0, "A"}));
  EXPECT_EQ(field->text(), QString());
}

TEST_F(KeyRecorderTest, ASecondClickStopsWithoutChangingTheKey) {
  recorder->click();
  recorder->click();
  EXPECT_FALSE(recorder->recording());
  EXPECT_EQ(recorder->text(), QStringLiteral("Return"));
  // The next key goes where it was going.
  press({11, 0, ""});  // B
  ASSERT_TRUE(spinUntil([&] { return field->text() == QStringLiteral("b"); }));
  EXPECT_EQ(thumbsUpKey(), (KeyStroke{36, 0, "Return"}));
  EXPECT_TRUE(spinUntil([&] { return rig.store->settings()[Pose::peace].action.url == "b"; }));
}

TEST_F(KeyRecorderTest, ChangingTheKindWhileRecordingLetsGoOfTheKeyboard) {
  recorder->click();
  QComboBox* kinds = rig.view->row(Pose::thumbsUp)->actionMenu();
  kinds->setCurrentIndex(0);
  emit kinds->activated(0);  // the user picks "Open URL"
  EXPECT_EQ(rig.view->row(Pose::thumbsUp)->keyRecorder(), nullptr);
  press({8, 0, ""});  // C
  ASSERT_TRUE(spinUntil([&] { return field->text() == QStringLiteral("c"); }));
  const settings::GestureSetting thumbsUp = rig.store->settings()[Pose::thumbsUp];
  EXPECT_EQ(thumbsUp.action.kind, ActionKind::url);
  EXPECT_EQ(thumbsUp.action.key, (KeyStroke{36, 0, "Return"}));  // kept for a later switch back
}

TEST_F(KeyRecorderTest, SpaceOnTheFocusedRecorderIsRecordedNotAClick) {
  QTest::mouseClick(recorder, Qt::LeftButton);  // the mouse gives it the keyboard focus too
  ASSERT_TRUE(spinUntil([&] { return recorder->hasFocus(); }));
  ASSERT_TRUE(recorder->recording());
  press({49, 0, ""});  // Space, which would press a focused button
  ASSERT_TRUE(spinUntil([&] { return !recorder->recording(); }));
  EXPECT_EQ(thumbsUpKey(), (KeyStroke{49, 0, "Space"}));
  // The release that follows must not arm it again either.
  EXPECT_TRUE(spinUntil([&] { return recorder->text() == QStringLiteral("Space"); }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(recorder->recording());
  EXPECT_EQ(rig.saves, 1);
}

TEST_F(KeyRecorderTest, HidingTheWindowStopsRecording) {
  recorder->click();
  rig.frame->close();
  EXPECT_FALSE(recorder->recording());
}

}  // namespace
}  // namespace gestly::ui
