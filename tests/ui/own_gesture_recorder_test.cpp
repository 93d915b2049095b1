// The recorder dialog on a private Xvfb, fed recorded hands through its feed and clicked through as a
// person would: Save comes only with a clean recording and a name, a collision says with what and offers
// to record again.
#include "ui/own_gesture_recorder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "recorder_rig.h"

namespace gestly::ui {
namespace {

using Stage = OwnGestureRecording::Stage;
using testing::pointing;
using testing::RecorderRig;
using testing::thumbsUp;

// Gives an empty string when the widget has no accessible interface, so a check for a name fails
// instead of dereferencing null.
QString accessibleName(QWidget* widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face != nullptr ? face->text(QAccessible::Name) : QString();
}

// As an emoji picker or an input method types: the whole sequence at once.
void typeComposed(QWidget* field, const QString& text) {
  // The event carries only committed text, no composition in progress. A line edit puts it in
  // place of its selection, and sendEvent returns after the field has handled it.
  QInputMethodEvent event;
  event.setCommitString(text);
  QCoreApplication::sendEvent(field, &event);
}

TEST(OwnGestureRecorder, RecordsNamesAndSavesAGestureFromTheFeed) {
  RecorderRig rig;
  EXPECT_EQ(rig.frames.size(), 1U) << "the dialog listens while it shows";
  EXPECT_EQ(rig.dialog.stageLabel()->text(), "Hold up your hand where the camera can see all of it");
  EXPECT_FALSE(rig.dialog.saveButton()->isEnabled());

  // The countdown lasts 3 s. After 1.5 s of hand another 1.5 s remain, shown as 2 because a
  // started second counts in full. The next hold reaches 3.5 s, inside take 1, and the last one
  // 8.3 s, just past the end of take 3 at 8 s.
  rig.camera.hold(1.5, pointing());
  EXPECT_EQ(rig.dialog.stageLabel()->text(), "Show your gesture: take 1 starts in 2 s");
  rig.camera.hold(2, pointing());
  EXPECT_EQ(rig.dialog.stageLabel()->text(), "Take 1 of 3: hold your gesture still");
  rig.camera.hold(4.8, pointing());
  ASSERT_EQ(rig.dialog.recording().stage(), Stage::done);
  EXPECT_FALSE(rig.dialog.problemLabel()->isVisible());
  EXPECT_FALSE(rig.dialog.saveButton()->isEnabled()) << "no name yet";

  // These blanks stay in the field, which then holds "   Point up". The saved name is expected
  // without them.
  QTest::keyClicks(rig.dialog.nameField(), "   ");
  EXPECT_FALSE(rig.dialog.saveButton()->isEnabled()) << "blanks are no name";
  QTest::keyClicks(rig.dialog.nameField(), "Point up");
  ASSERT_TRUE(rig.dialog.saveButton()->isEnabled());
  QAbstractButton* vulcan = rig.dialog.symbolChoices().at(5);
  QTest::mouseClick(vulcan, Qt::LeftButton);
  EXPECT_TRUE(vulcan->isChecked());
  EXPECT_EQ(rig.dialog.symbolField()->text(), "🖖");
  QTest::mouseClick(rig.dialog.saveButton(), Qt::LeftButton);

  EXPECT_EQ(rig.dialog.QDialog::result(), QDialog::Accepted);
  ASSERT_TRUE(rig.dialog.recorded());
  EXPECT_EQ(rig.dialog.recorded()->name, "Point up");
  EXPECT_EQ(rig.dialog.recorded()->symbol, "🖖");
  // The saved gesture must carry as many templates as the recording made, so none is dropped on
  // the way out of the dialog.
  EXPECT_EQ(rig.dialog.recorded()->gesture.templates.size(),
            rig.dialog.recording().gesture()->templates.size());
  EXPECT_FALSE(rig.dialog.isVisible());
  EXPECT_TRUE(rig.frames.empty()) << "closed, the dialog no longer takes frames";
}

TEST(OwnGestureRecorder, ACollisionSaysWithWhatAndRecordingAgainMendsIt) {
  RecorderRig rig;
  // The name is typed before recording, so after the collision a missing name cannot be what keeps
  // Save disabled. It also survives Record Again: Save is enabled at the end with nothing typed
  // anew.
  QTest::keyClicks(rig.dialog.nameField(), "Thumb");
  rig.holdThrough(thumbsUp());
  ASSERT_EQ(rig.dialog.recording().stage(), Stage::collision);
  EXPECT_TRUE(rig.dialog.problemLabel()->isVisible());
  EXPECT_NE(rig.dialog.problemLabel()->text().indexOf("Thumbs Up"), -1)
      << rig.dialog.problemLabel()->text().toStdString();
  EXPECT_FALSE(rig.dialog.saveButton()->isEnabled());
  // The default button follows the outcome: Record Again after a collision, Save once the
  // recording is done.
  EXPECT_TRUE(rig.dialog.recordAgainButton()->isDefault());

  QTest::mouseClick(rig.dialog.recordAgainButton(), Qt::LeftButton);
  EXPECT_EQ(rig.dialog.recording().stage(), Stage::waitingForHand);
  EXPECT_FALSE(rig.dialog.problemLabel()->isVisible());
  rig.holdThrough(pointing());
  ASSERT_EQ(rig.dialog.recording().stage(), Stage::done);
  EXPECT_TRUE(rig.dialog.saveButton()->isEnabled());
  EXPECT_TRUE(rig.dialog.saveButton()->isDefault());
}

TEST(OwnGestureRecorder, AnotherOwnGestureIsNamedInTheCollision) {
  // The first rig serves only to make a real gesture from the same hand. The second gets it as a
  // known gesture, so its own recording has to collide with it.
  RecorderRig first;
  first.holdThrough(pointing());
  ASSERT_TRUE(first.dialog.recording().gesture());
  RecorderRig rig({{"Point up", *first.dialog.recording().gesture()}});
  rig.holdThrough(pointing());
  EXPECT_NE(rig.dialog.problemLabel()->text().indexOf("“Point up”"), -1)
      << rig.dialog.problemLabel()->text().toStdString();
}

TEST(OwnGestureRecorder, TheSymbolIsOneGraphemeAndNeeded) {
  RecorderRig rig;
  QLineEdit* symbol = rig.dialog.symbolField();
  EXPECT_EQ(symbol->text(), "👌") << "a symbol is chosen from the start";
  EXPECT_TRUE(rig.dialog.symbolChoices().front()->isChecked());
  QTest::keyClicks(symbol, "x");
  EXPECT_EQ(symbol->text(), "x") << "what is typed replaces the symbol";
  EXPECT_FALSE(rig.dialog.symbolChoices().front()->isChecked());
  // A thumb with a skin tone and a family joined by zero-width joiners are one symbol each.
  for (const QString& emoji : {QStringLiteral("👍🏽"), QStringLiteral("👩‍👩‍👧")}) {
    // Selecting first makes the commit replace the old symbol. The thumb is 2 code points in 4
    // UTF-16 units and the family 5 in 8, so a limit that counted characters instead of graphemes
    // would cut them.
    symbol->selectAll();
    typeComposed(symbol, emoji);
    EXPECT_EQ(symbol->text(), emoji);
  }
  rig.holdThrough(pointing());
  QTest::keyClicks(rig.dialog.nameField(), "Point");
  EXPECT_TRUE(rig.dialog.saveButton()->isEnabled());
  // Recording and name are complete and Save was enabled just before, so emptying the symbol is
  // the one change that can disable it.
  symbol->selectAll();
  QTest::keyClick(symbol, Qt::Key_Backspace);
  EXPECT_FALSE(rig.dialog.saveButton()->isEnabled()) << "a gesture without a symbol would show blank";
}

TEST(OwnGestureRecorder, CancelGivesNothingAndStopsListening) {
  RecorderRig rig;
  // The gesture is complete and named before Cancel, so this shows that even a recording ready to
  // save is given up.
  rig.holdThrough(pointing());
  QTest::keyClicks(rig.dialog.nameField(), "Point");
  QTest::mouseClick(rig.dialog.cancelButton(), Qt::LeftButton);
  EXPECT_EQ(rig.dialog.QDialog::result(), QDialog::Rejected);
  EXPECT_FALSE(rig.dialog.recorded());
  EXPECT_TRUE(rig.frames.empty());
  EXPECT_EQ(rig.dialog.recording().stage(), Stage::idle);
}

TEST(OwnGestureRecorder, EveryControlHasANameForScreenReaders) {
  RecorderRig rig;
  for (QWidget* control : rig.dialog.findChildren<QWidget*>()) {
    // Labels and plain containers are passed over; what a person can press or type into must have
    // a name.
    if (qobject_cast<QAbstractButton*>(control) == nullptr && qobject_cast<QLineEdit*>(control) == nullptr)
      continue;
    EXPECT_FALSE(accessibleName(control).isEmpty()) << control->metaObject()->className();
  }
  EXPECT_EQ(accessibleName(rig.dialog.nameField()), "Gesture name");
  EXPECT_EQ(accessibleName(rig.dialog.recordAgainButton()), "Record Again");
  // The choice shows an emoji, so its spoken name has to be given in words.
  EXPECT_EQ(accessibleName(rig.dialog.symbolChoices().front()), "Symbol OK hand");
}

}  // namespace
}  // namespace gestly::ui
