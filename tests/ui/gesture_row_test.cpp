/*
 * Drives the row of one gesture in the settings window with clicks and keystrokes, and checks what
 * the row shows, what reaches the store and how a test run is reported. Each test builds its own
 * WindowRig, most of them seeding the settings through its callback. Edits go from the row's
 * widgets to rig.store, with rig.saves counting the writes and rig.live telling whether a pose is
 * being edited. A click on Test puts the pose in rig.tested and a completion callback in
 * rig.pendingTests, which the test calls itself to pick the outcome and its moment. The payload
 * field depends on the action kind, so it is asked for again after each choose().
 */
#include "ui/gesture_row.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "settings/settings_json.h"
#include "support.h"
#include "ui/key_recorder.h"
#include "window_rig.h"

namespace gestly::ui {
namespace {

using settings::ActionKind;
using settings::GestureSetting;
using settings::KeyStroke;
using testing::spinUntil;
using testing::WindowRig;

// Picks a menu entry as a user does. Qt emits activated() only for a choice made by the user, so
// setCurrentIndex() alone would leave that signal out. The index is set first, so that whatever
// listens to the signal already finds the new entry current.
void choose(QComboBox* menu, int index) {
  menu->setCurrentIndex(index);
  emit menu->activated(index);
}

TEST(GestureRow, ShowsThePoseAndTheActionKindsInOrder) {
  WindowRig rig;
  GestureRow* row = rig.view->row(Pose::peace);
  EXPECT_EQ(row->objectName(), QStringLiteral("peace"));
  QStringList texts;
  for (const QLabel* label : row->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("✌️"))) << texts.join('|').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("Peace Sign")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Index and middle finger up in a V, the others folded")));
  QComboBox* kinds = row->actionMenu();
  // The order matters beyond this test: the others pass these positions to choose(), 0 for a URL,
  // 1 for a command and 2 for a key. A new kind put in between would make them pick the wrong one.
  ASSERT_EQ(kinds->count(), 3);
  EXPECT_EQ(kinds->itemText(0), QStringLiteral("Open URL"));
  EXPECT_EQ(kinds->itemText(1), QStringLiteral("Run Command"));
  EXPECT_EQ(kinds->itemText(2), QStringLiteral("Press Key"));
  // A screen reader hears the entry as the menu's name, and this as whose menu it is.
  EXPECT_EQ(kinds->accessibleDescription(), QStringLiteral("Action of Peace Sign"));
  EXPECT_EQ(row->testButton()->text(), QStringLiteral("Test"));
  EXPECT_EQ(row->testButton()->toolTip(), QStringLiteral("Run this action now"));
  EXPECT_EQ(row->urlField()->placeholderText(), QStringLiteral("https://example.org"));
}

// The save counts are a running total over the whole test: 1 after the switch, 2 after Enter, 3
// after the change of kind, 4 after the pause in typing. A step added in the middle shifts all the
// later numbers.
TEST(GestureRow, EveryEditWritesOneFieldThroughTheStoreOnceTheTypingEnds) {
  WindowRig rig;
  ASSERT_TRUE(rig.present());
  GestureRow* row = rig.view->row(Pose::peace);

  QTest::mouseClick(row->enabledSwitch(), Qt::LeftButton);
  EXPECT_TRUE(rig.store->settings()[Pose::peace].enabled);
  EXPECT_EQ(rig.saves, 1);

  // Half-typed text stays in the field, and the program hears that the action is being edited.
  QTest::keyClicks(row->urlField(), QStringLiteral("ab"));
  EXPECT_EQ(rig.store->settings()[Pose::peace].action.url, "");
  EXPECT_EQ(rig.saves, 1);
  EXPECT_TRUE(row->editing());
  EXPECT_TRUE(rig.live.editing(Pose::peace));
  // A redraw meanwhile keeps what was typed.
  row->refresh();
  EXPECT_EQ(row->urlField()->text(), QStringLiteral("ab"));
  // Enter ends the edit: one save.
  QTest::keyClick(row->urlField(), Qt::Key_Return);
  // "ab" is no complete URL, yet it is stored as typed: the hint about a bad URL warns and does
  // not hold back the write.
  EXPECT_EQ(rig.store->settings()[Pose::peace].action.url, "ab");
  EXPECT_EQ(rig.saves, 2);
  EXPECT_FALSE(rig.live.editing(Pose::peace));

  // Changing the kind is a write of its own, with no typing to wait for. It also swaps the payload
  // field: urlField() is null from here on and commandField() is not, so a field pointer taken
  // before the change must not be used after it.
  choose(row->actionMenu(), 1);
  ASSERT_NE(row->commandField(), nullptr);
  EXPECT_EQ(row->urlField(), nullptr);
  EXPECT_EQ(rig.saves, 3);
  // A pause in typing ends it too.
  QTest::keyClicks(row->commandField(), QStringLiteral("ls"));
  EXPECT_TRUE(rig.live.editing(Pose::peace));
  // No key is sent and the focus stays where it is, so only the passing of time can end this edit.
  // Waiting on the condition keeps the length of the pause out of the test.
  ASSERT_TRUE(spinUntil([&] { return !rig.live.editing(Pose::peace); }));
  const GestureSetting peace = rig.store->settings()[Pose::peace];
  // The URL "ab" is still there beside the command "ls", and the switch is still on: each edit
  // changed its own field and left the rest of the entry alone.
  EXPECT_EQ(peace, (GestureSetting{true, {ActionKind::command, "ab", "ls", std::nullopt}}));
  EXPECT_EQ(rig.saves, 4);
  // The redraws that follow each write must not write again.
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.saves, 4);

  // The window closing ends it as well.
  QTest::keyClicks(row->commandField(), QStringLiteral(" -l"));
  EXPECT_EQ(rig.store->settings()[Pose::peace].action.command, "ls");
  rig.frame->hide();
  EXPECT_EQ(rig.store->settings()[Pose::peace].action.command, "ls -l");
  EXPECT_FALSE(rig.live.editing(Pose::peace));
}

// The hint follows the text while it is being typed, before the edit has ended. "example.org"
// lacks only its scheme, so a fix is offered, and taking it changes both the field and the store
// without Enter.
TEST(GestureRow, AUrlThatIsNotOneIsToldAtOnceWithTheFixWhereThereIsOne) {
  WindowRig rig;
  ASSERT_TRUE(rig.present());
  GestureRow* row = rig.view->row(Pose::peace);
  EXPECT_FALSE(row->urlHint()->isVisibleTo(row));
  QTest::keyClicks(row->urlField(), QStringLiteral("example.org"));
  EXPECT_TRUE(row->urlHint()->isVisibleTo(row));
  EXPECT_EQ(row->urlHint()->text(), QStringLiteral("Not a complete URL: it needs a scheme such as https://"));
  ASSERT_TRUE(row->urlFix()->isVisibleTo(row));
  QTest::mouseClick(row->urlFix(), Qt::LeftButton);
  EXPECT_EQ(row->urlField()->text(), QStringLiteral("https://example.org"));
  EXPECT_EQ(rig.store->settings()[Pose::peace].action.url, "https://example.org");
  EXPECT_FALSE(row->urlHint()->isVisibleTo(row));

  // No fix for a URL with a space in it; a complete one clears the line at once.
  row->urlField()->setFocus();
  // Moves the cursor to the end without selecting. Were the text selected, the next keys would
  // replace it instead of adding to it.
  row->urlField()->end(false);
  QTest::keyClicks(row->urlField(), QStringLiteral("/a b"));
  EXPECT_TRUE(row->urlHint()->isVisibleTo(row));
  EXPECT_FALSE(row->urlFix()->isVisibleTo(row));
  QTest::keyClick(row->urlField(), Qt::Key_Backspace);
  QTest::keyClick(row->urlField(), Qt::Key_Backspace);
  EXPECT_FALSE(row->urlHint()->isVisibleTo(row));
  EXPECT_EQ(row->urlField()->text(), QStringLiteral("https://example.org/a"));
}

// The note needs both conditions, switched on and no payload. The same empty URL goes unmarked
// while the gesture is off, and the note goes once a URL has been entered.
TEST(GestureRow, ASwitchedOnGestureWithoutAnActionIsMarkedIncomplete) {
  WindowRig rig;
  ASSERT_TRUE(rig.present());
  GestureRow* row = rig.view->row(Pose::peace);
  EXPECT_FALSE(row->incompleteNote()->isVisibleTo(row));
  QTest::mouseClick(row->enabledSwitch(), Qt::LeftButton);
  EXPECT_TRUE(row->incompleteNote()->isVisibleTo(row));
  EXPECT_EQ(row->incompleteNote()->text(),
            QStringLiteral("Switched on, but no URL yet: this gesture does nothing."));
  QTest::keyClicks(row->urlField(), QStringLiteral("https://example.org"));
  QTest::keyClick(row->urlField(), Qt::Key_Return);
  EXPECT_FALSE(row->incompleteNote()->isVisibleTo(row));
}

// A long URL pasted with the keyboard reaches the store, the settings file and the field whole, past
// the 32,767 characters a line edit keeps by default.
TEST(GestureRow, APastedLongUrlOrCommandIsKeptWhole) {
  // Horns must start as a command, since commandField() is null for any other kind. Both fields
  // are fetched before the loop, and no kind changes inside it.
  WindowRig rig([](settings::Settings& s) {
    s.gestures["horns"] = {false, {ActionKind::command, "", "", std::nullopt}};
  });
  ASSERT_TRUE(rig.present());
  // The member pointer names the part of the action that the field edits, so one loop body can
  // check the URL and the command alike.
  struct Field {
    Pose pose;
    QLineEdit* field;
    std::string settings::GestureAction::*payload;
  };
  for (const Field& f :
       {Field{Pose::peace, rig.view->row(Pose::peace)->urlField(), &settings::GestureAction::url},
        Field{Pose::horns, rig.view->row(Pose::horns)->commandField(), &settings::GestureAction::command}}) {
    // Both passes fail on the same lines, so the pose is added to the message to tell them apart.
    SCOPED_TRACE(recognition::rawValue(f.pose));
    ASSERT_NE(f.field, nullptr);
    std::string text = f.pose == Pose::peace ? "https://example.org/?q=" : "echo ";
    // Fills up to exactly 100,000 bytes: the URL's 23 characters get 99,977 letters, the command's
    // 5 get 99,995. All of it is ASCII, so the QString length equals the byte count, which the
    // size comparisons below rely on.
    for (int i = 0; text.size() < 100'000; ++i) text += static_cast<char>('a' + i % 26);
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    ASSERT_TRUE(spinUntil([&] { return QGuiApplication::clipboard()->text().size() == int(text.size()); }));
    f.field->setFocus();
    QTest::keyClick(f.field, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(f.field, Qt::Key_Return);

    // Compared whole, reported by length: a failure should not print 100,000 characters.
    EXPECT_EQ(f.field->text().size(), int(text.size()));
    const std::string stored = rig.store->settings()[f.pose].action.*f.payload;
    EXPECT_TRUE(stored == text) << "the store holds " << stored.size() << " of " << text.size() << " bytes";
    // Flushed before the file is read, so that the check does not depend on when the store would
    // write by itself.
    rig.store->flush();
    const auto saved =
        settings::readSettings(gestly::testing::readFile(rig.dir / "config" / "Gestly" / "settings.json"));
    ASSERT_TRUE(saved);
    const std::string read = (*saved)[f.pose].action.*f.payload;
    EXPECT_TRUE(read == text) << "the file holds " << read.size() << " of " << text.size() << " bytes";
  }
}

// The menu goes from URL to key, to command and back to URL. Each kind finds its own payload as it
// was, and the entry ends equal to the one it started with, though each of the three choices was
// saved.
TEST(GestureRow, SwitchingKindsKeepsEveryPayload) {
  WindowRig rig([](settings::Settings& s) {
    s.gestures["horns"] = {false,
                           {ActionKind::url, "https://example.org/a", "echo hi", KeyStroke{36, 0, "Return"}}};
  });
  GestureRow* row = rig.view->row(Pose::horns);
  EXPECT_EQ(row->urlField()->text(), QStringLiteral("https://example.org/a"));
  choose(row->actionMenu(), 2);
  ASSERT_NE(row->keyRecorder(), nullptr);
  EXPECT_EQ(row->keyRecorder()->text(), QStringLiteral("Return"));
  choose(row->actionMenu(), 1);
  ASSERT_NE(row->commandField(), nullptr);
  EXPECT_EQ(row->commandField()->text(), QStringLiteral("echo hi"));
  choose(row->actionMenu(), 0);
  ASSERT_NE(row->urlField(), nullptr);
  EXPECT_EQ(row->urlField()->text(), QStringLiteral("https://example.org/a"));
  EXPECT_EQ(rig.store->settings()[Pose::horns],
            (GestureSetting{
                false, {ActionKind::url, "https://example.org/a", "echo hi", KeyStroke{36, 0, "Return"}}}));
  EXPECT_EQ(rig.saves, 3);
}

TEST(GestureRow, CommandFieldIsMonospacedWithItsPlaceholder) {
  WindowRig rig([](settings::Settings& s) { s.gestures["peace"].action.kind = ActionKind::command; });
  QLineEdit* command = rig.view->row(Pose::peace)->commandField();
  ASSERT_NE(command, nullptr);
  const QString placeholder = command->placeholderText();
  EXPECT_EQ(placeholder, QStringLiteral("notify-send \"Hello from Gestly\""));
  // Every character as wide as the next (Qt's fixed-pitch flag is false for some monospaced faces).
  const QFontMetrics metrics(command->font());
  // A narrow character is set against a wide one, here and in the next line, because a
  // proportional font would give the two different widths.
  EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('M')));
  EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('.')), metrics.horizontalAdvance(QLatin1Char('W')));
}

TEST(GestureRow, TestRunsEvenWhenTheGestureIsOff) {
  WindowRig rig;
  // Guards the premise: were this gesture on by default, the test would still pass but show
  // nothing about a gesture that is off.
  ASSERT_FALSE(rig.store->settings()[Pose::thumbsDown].enabled);
  GestureRow* row = rig.view->row(Pose::thumbsDown);
  row->setKeyCountdown(1);  // its default action presses a key, after the countdown
  QTest::mouseClick(row->testButton(), Qt::LeftButton);
  ASSERT_TRUE(testing::spinUntil([&] { return !rig.tested.empty(); }));
  EXPECT_EQ(rig.tested, std::vector<Pose>{Pose::thumbsDown});
  // Running a test is no edit, so nothing is written to the store.
  EXPECT_EQ(rig.saves, 0);
}

// Each accepted click adds one callback to rig.pendingTests, so the indexes follow the order of
// the runs: 0 to 3 belong to horns and 4 to peace. The callback takes the error, absent for
// success, and then the output.
TEST(GestureRow, TestShowsItsOutcomeAndRunsOneCopyAtATime) {
  WindowRig rig([](settings::Settings& s) {
    s.gestures["horns"] = {false, {ActionKind::command, "", "make -C ~/site", std::nullopt}};
    s.gestures["peace"] = {false, {ActionKind::url, "https://example.org", "", std::nullopt}};
  });
  GestureRow* row = rig.view->row(Pose::horns);
  QPushButton* button = row->testButton();
  EXPECT_FALSE(row->testResult()->isVisibleTo(row));

  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_EQ(rig.tested, std::vector<Pose>{Pose::horns});
  EXPECT_EQ(button->text(), QStringLiteral("Running\u2026"));
  EXPECT_FALSE(button->isEnabled());
  // A second click while the command runs starts no second copy, even sent past the disabled look.
  QTest::mouseClick(button, Qt::LeftButton);
  // Qt gives a disabled button no mouse clicks, so the click above cannot reach the row. This
  // signal can, and shows that the row itself refuses a second run.
  emit button->clicked();
  EXPECT_EQ(rig.tested.size(), 1u);

  rig.pendingTests.at(0)(std::nullopt, "");
  EXPECT_EQ(button->text(), QStringLiteral("Test"));
  EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(row->testResult()->isVisibleTo(row));
  EXPECT_EQ(row->testResult()->text(), QStringLiteral("Ran, finished without error"));

  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_EQ(rig.pendingTests.size(), 2u);
  EXPECT_FALSE(row->testDetails()->isVisibleTo(row));
  // What the command said goes under the short message, as plain text the user can copy.
  rig.pendingTests.at(1)(std::string("command failed (exit 2)"),
                         "make: *** No rule to make target '<all>'.\nStop.");
  // The exit status is taken over from the error text: "(exit 2)" becomes "(code 2)" in the
  // message.
  EXPECT_EQ(row->testResult()->text(), QStringLiteral("Ran, but ended with an error (code 2)"));
  EXPECT_TRUE(button->isEnabled());
  QLabel* details = row->testDetails();
  EXPECT_TRUE(details->isVisibleTo(row));
  EXPECT_EQ(details->text(), QStringLiteral("make: *** No rule to make target '<all>'.\nStop."));
  // Read as rich text, "<all>" would be taken for a tag and vanish from the output.
  EXPECT_EQ(details->textFormat(), Qt::PlainText);
  EXPECT_TRUE(details->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(QFontInfo(details->font()).fixedPitch());

  // The next outcome replaces the old lines: a success shows none, and neither does a silent failure.
  QTest::mouseClick(button, Qt::LeftButton);
  rig.pendingTests.back()(std::nullopt, "");
  EXPECT_EQ(row->testResult()->text(), QStringLiteral("Ran, finished without error"));
  EXPECT_FALSE(details->isVisibleTo(row));
  QTest::mouseClick(button, Qt::LeftButton);
  rig.pendingTests.back()(std::string("command failed (exit 1)"), "");
  EXPECT_EQ(row->testResult()->text(), QStringLiteral("Ran, but ended with an error (code 1)"));
  EXPECT_FALSE(details->isVisibleTo(row));

  GestureRow* url = rig.view->row(Pose::peace);
  QTest::mouseClick(url->testButton(), Qt::LeftButton);
  ASSERT_EQ(rig.pendingTests.size(), 5u);
  rig.pendingTests.at(4)(std::nullopt, "");
  // The wording of a success depends on the kind: "Opened" for a URL, where a command says "Ran,
  // finished without error" and a key "Pressed" with its name.
  EXPECT_EQ(url->testResult()->text(), QStringLiteral("Opened"));
}

TEST(GestureRow, KeyTestCountsDownBeforeItPresses) {
  // The stored label is "⌃⇧K", but the messages below say "Ctrl+Shift+K": the row does not show
  // the label as it stands.
  WindowRig rig([](settings::Settings& s) {
    s.gestures["thumbsUp"] = {
        false,
        {ActionKind::key, "", "", KeyStroke{40, settings::kControlMask | settings::kShiftMask, "⌃⇧K"}}};
  });
  GestureRow* row = rig.view->row(Pose::thumbsUp);
  row->setKeyCountdown(2);
  QTest::mouseClick(row->testButton(), Qt::LeftButton);
  EXPECT_TRUE(rig.tested.empty());  // nothing pressed yet: the user is switching windows
  EXPECT_EQ(row->testResult()->text(),
            QStringLiteral("Pressing Ctrl+Shift+K in 2 s: switch to the target window"));
  EXPECT_FALSE(row->testButton()->isEnabled());
  ASSERT_TRUE(testing::spinUntil([&] {
    return row->testResult()->text() ==
           QStringLiteral("Pressing Ctrl+Shift+K in 1 s: switch to the target window");
  }));
  // The count has to run out, not merely reach 1, before the action starts. The button stays
  // disabled through the countdown and the run, until the callback reports the outcome.
  EXPECT_TRUE(rig.tested.empty());
  ASSERT_TRUE(testing::spinUntil([&] { return !rig.tested.empty(); }));
  EXPECT_EQ(rig.tested, std::vector<Pose>{Pose::thumbsUp});
  EXPECT_EQ(row->testButton()->text(), QStringLiteral("Running\u2026"));
  rig.pendingTests.at(0)(std::nullopt, "");
  EXPECT_EQ(row->testResult()->text(), QStringLiteral("Pressed Ctrl+Shift+K"));
  EXPECT_TRUE(row->testButton()->isEnabled());
}

// The inner block destroys the rig, and with it the window and its row, while a run is still open.
// Nothing is checked after the late call: the test passes when the call returns without touching
// what is gone.
TEST(GestureRow, AnOutcomeAfterTheWindowHasGoneIsDropped) {
  TestDone late;
  {
    WindowRig rig([](settings::Settings& s) {
      s.gestures["horns"] = {false, {ActionKind::command, "", "sleep 5", std::nullopt}};
    });
    QTest::mouseClick(rig.view->row(Pose::horns)->testButton(), Qt::LeftButton);
    ASSERT_EQ(rig.pendingTests.size(), 1u);
    // Copied out, since rig.pendingTests is destroyed together with the rig.
    late = rig.pendingTests.at(0);
  }
  late(std::nullopt, "");  // must not reach the deleted row
}

// With no entry in the settings the row shows a gesture that is switched off, with an empty URL.
// Editing only the URL then stores a whole entry, the untouched fields taken from that fallback.
TEST(GestureRow, APoseWithoutAnEntryShowsTheFallbackAndStoresAFullEntryOnTheFirstEdit) {
  WindowRig rig([](settings::Settings& s) { s.gestures.erase("horns"); });
  GestureRow* row = rig.view->row(Pose::horns);
  EXPECT_FALSE(row->enabledSwitch()->isChecked());
  EXPECT_EQ(row->actionMenu()->currentIndex(), 0);
  ASSERT_NE(row->urlField(), nullptr);
  EXPECT_TRUE(row->urlField()->text().isEmpty());
  QTest::keyClicks(row->urlField(), QStringLiteral("h"));
  QTest::keyClick(row->urlField(), Qt::Key_Return);
  // Asserted first because at() throws for a missing key.
  ASSERT_EQ(rig.store->settings().gestures.count("horns"), 1u);
  EXPECT_EQ(rig.store->settings().gestures.at("horns"),
            (GestureSetting{false, {ActionKind::url, "h", "", std::nullopt}}));
}

}  // namespace
}  // namespace gestly::ui
