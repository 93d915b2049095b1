// The user's own gestures in the settings window on a private Xvfb: a row each below the five, with the
// built-in row's controls, "Add a Gesture…" and "Record Again…" through the recorder fed by a fake camera,
// Rename… and Delete… through their dialogs, and the notice for a gesture the file lost.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <set>

#include "recorded_hands.h"
#include "ui/own_gesture_recorder.h"
#include "window_rig.h"

namespace gestly::ui {
namespace {

using settings::ActionKind;
using settings::OwnGestureSetting;
using testing::FakeCamera;
using testing::spinUntil;
using testing::WindowRig;
using Stage = OwnGestureRecording::Stage;

// Builds an entry with one template for each of three takes, every feature in a template set to
// the same number: 0.1 gives templates filled with 0.10, 0.11 and 0.12. The switch and the action
// keep their defaults, which the tests below rely on being off and empty.
OwnGestureSetting ownGesture(const std::string& id, const std::string& name, float feature) {
  OwnGestureSetting gesture;
  gesture.id = id;
  gesture.name = name;
  gesture.symbol = "🤙";
  for (std::uint8_t take = 0; take < 3; ++take) {
    settings::OwnTemplate entry{{}, take};
    entry.shape.features.fill(feature + static_cast<float>(take) * 0.01F);
    gesture.templates.push_back(entry);
  }
  return gesture;
}

// Changes the settings a WindowRig starts with. The angle brackets in the second name are there
// for the places that show it: read as markup, they would not appear as typed.
void withTwo(settings::Settings& s) {
  s.ownGestures = {ownGesture("own-1", "Pinch", 0.1F), ownGesture("own-2", "Call <me>", 0.6F)};
}

// Finds the first visible child of a type at any depth, or null. Hidden ones are skipped, so a
// dialog that was closed but still belongs to the window is not taken for the one just opened.
template <typename T>
T* shownChild(QWidget* root) {
  for (T* child : root->findChildren<T*>()) {
    if (child->isVisible()) return child;
  }
  return nullptr;
}

// Looks the button up by object name, not by its label. A name the row does not have gives null,
// and the callers use the result unchecked.
QPushButton* footerButton(GestureRow* row, const char* name) {
  return row->findChild<QPushButton*>(QString::fromLatin1(name));
}

// Presses `button` and waits for the recorder it opens.
OwnGestureRecorder* openRecorder(WindowRig& rig, QAbstractButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
  OwnGestureRecorder* dialog = nullptr;
  // The pointer is assigned inside the condition. If no recorder appears in time it stays null and
  // is returned so, which is why callers assert on it before use.
  spinUntil([&] { return (dialog = shownChild<OwnGestureRecorder>(rig.frame)) != nullptr; });
  return dialog;
}

// Sends the fake camera's frames to the rig's own frame listeners, where an open recorder picks
// them up. It keeps references into the rig, so it must be declared after the rig and be gone
// before it.
struct Camera {
  explicit Camera(WindowRig& rig)
      : fake(rig.clock, rig.queue, [&rig](const HandFrame& f) { rig.frames.notify(f); }) {
    fake.aspect = 4.0 / 3.0;
  }
  FakeCamera fake;
};

// Collapses the templates to their distinct take numbers. A result of 0, 1 and 2 means every take
// left at least one template, however many there are in all.
std::set<int> takesOf(const OwnGestureSetting& gesture) {
  std::set<int> takes;
  for (const settings::OwnTemplate& t : gesture.templates) takes.insert(t.take);
  return takes;
}

// Works on "own-1" and checks "own-2" after the changes, so a control that wrote to the wrong
// entry would show.
TEST(OwnGestureRows, StandBelowTheFiveWithTheRowsControlsWritingToTheirOwnEntry) {
  WindowRig rig(withTwo);
  ASSERT_TRUE(rig.present());
  GestureRow* pinch = rig.view->ownRow("own-1");
  GestureRow* call = rig.view->ownRow("own-2");
  ASSERT_NE(pinch, nullptr);
  ASSERT_NE(call, nullptr);
  // A widget's own y counts from its parent. Mapping each origin to the view gives heights that
  // can be compared across rows.
  EXPECT_GT(pinch->mapTo(rig.view, QPoint()).y(), rig.view->row(Pose::horns)->mapTo(rig.view, QPoint()).y());
  EXPECT_GT(call->mapTo(rig.view, QPoint()).y(), pinch->mapTo(rig.view, QPoint()).y());
  EXPECT_GT(rig.view->addGestureButton()->mapTo(rig.view, QPoint()).y(), call->mapTo(rig.view, QPoint()).y());
  EXPECT_EQ(call->findChild<QLabel*>(QStringLiteral("title"))->text(), "Call <me>");
  EXPECT_EQ(call->findChild<QLabel*>(QStringLiteral("symbol"))->text(), "🤙");
  // A screen reader meets seven of each control: every one says whose it is.
  EXPECT_EQ(pinch->enabledSwitch()->accessibleName(), "Pinch");
  EXPECT_EQ(pinch->actionMenu()->accessibleName(), "Pinch action");
  EXPECT_EQ(pinch->testButton()->accessibleName(), "Test Pinch");
  EXPECT_EQ(footerButton(pinch, "rename")->accessibleName(), "Rename Pinch");
  EXPECT_EQ(footerButton(pinch, "recordAgain")->accessibleName(), "Record Pinch again");
  EXPECT_EQ(footerButton(pinch, "delete")->accessibleName(), "Delete Pinch");

  QTest::mouseClick(pinch->enabledSwitch(), Qt::LeftButton);
  EXPECT_TRUE(rig.store->settings().ownGesture("own-1")->enabled);
  ASSERT_TRUE(spinUntil([&] { return pinch->incompleteNote()->isVisible(); })) << "on, but no action";
  EXPECT_FALSE(rig.store->settings().ownGesture("own-2")->enabled);
  // Setting the index from code does not emit activated, which Qt keeps for a choice by the user,
  // so the test emits it by hand. The row answers by showing the command field.
  pinch->actionMenu()->setCurrentIndex(1);
  emit pinch->actionMenu()->activated(1);
  ASSERT_NE(pinch->commandField(), nullptr);
  // Read after the kind was changed, so the difference covers only the edit: four typed letters
  // save nothing and Return saves once.
  const int saves = rig.saves;
  QTest::keyClicks(pinch->commandField(), QStringLiteral("true"));
  EXPECT_EQ(rig.store->settings().ownGesture("own-1")->action.command, "") << "stored when the edit ends";
  EXPECT_TRUE(rig.live.editing(std::string_view("own-1"))) << "a fire meanwhile runs nothing";
  QTest::keyClick(pinch->commandField(), Qt::Key_Return);
  const settings::GestureAction command{ActionKind::command, "", "true", std::nullopt};
  EXPECT_EQ(rig.store->settings().ownGesture("own-1")->action, command);
  EXPECT_EQ(rig.saves, saves + 1);
  EXPECT_FALSE(rig.live.editing(std::string_view("own-1")));
  EXPECT_FALSE(pinch->incompleteNote()->isVisible());
  EXPECT_EQ(rig.store->settings().ownGesture("own-2")->action, settings::GestureAction{});

  QTest::mouseClick(pinch->testButton(), Qt::LeftButton);
  ASSERT_EQ(rig.testedOwn, std::vector<std::string>{"own-1"});
  EXPECT_TRUE(rig.tested.empty()) << "an own gesture's test is not a pose's";
  // The rig holds on to the callback of the requested test. Calling it here plays the answer of a
  // run without an error, which the row then puts into words.
  rig.pendingTests.back()(std::nullopt, {});
  EXPECT_EQ(pinch->testResult()->text(), "Ran, finished without error");
}

TEST(OwnGestureRows, AddingRecordsAndStoresAGestureAndRecordingAgainReplacesOnlyItsTemplates) {
  WindowRig rig;
  ASSERT_TRUE(rig.present());
  Camera camera(rig);
  EXPECT_EQ(rig.find("ownGestures")->isVisible(), false) << "nothing to show yet";

  OwnGestureRecorder* dialog = openRecorder(rig, rig.view->addGestureButton());
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isModal()) << "the window waits while a gesture is recorded";
  // A full recording takes 8 s: 3 s of countdown, three takes of 1 s and two pauses of 1 s between
  // them. The extra 0.2 s carries it past the end.
  camera.fake.hold(8.2, testing::pointing());
  ASSERT_EQ(dialog->recording().stage(), Stage::done);
  QTest::keyClicks(dialog->nameField(), QStringLiteral("Point up"));
  QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
  ASSERT_EQ(rig.store->settings().ownGestures.size(), 1U);
  // A copy, not a reference: the entry in the store is replaced further down and is compared with
  // this earlier state.
  const OwnGestureSetting first = rig.store->settings().ownGestures[0];
  EXPECT_EQ(first.name, "Point up");
  EXPECT_EQ(first.symbol, "👌");
  EXPECT_FALSE(first.enabled);
  EXPECT_EQ(takesOf(first), (std::set<int>{0, 1, 2}));
  ASSERT_TRUE(spinUntil(
      [&] { return rig.view->ownRow(first.id) != nullptr && rig.find("ownGestures")->isVisible(); }));

  // Recording it again keeps its id, name, switch and action; it need not stay clear of itself.
  rig.store->setOwnGestureEnabled(first.id, true);
  // The row is looked up again by id instead of being kept in a variable, as changes to the
  // settings may renew the rows.
  dialog = openRecorder(rig, footerButton(rig.view->ownRow(first.id), "recordAgain"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->nameField()->text(), "Point up");
  // A different hand from the first time, so templates left over from the old recording would be
  // noticed. The name is already filled in, so Save needs no typing.
  camera.fake.hold(8.2, testing::fist());
  ASSERT_EQ(dialog->recording().stage(), Stage::done);
  QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
  ASSERT_EQ(rig.store->settings().ownGestures.size(), 1U);
  const OwnGestureSetting again = rig.store->settings().ownGestures[0];
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.name, first.name);
  EXPECT_TRUE(again.enabled);
  EXPECT_NE(again.templates, first.templates);
  EXPECT_EQ(takesOf(again), (std::set<int>{0, 1, 2}));

  // A new gesture too close to that one is told, and cannot be saved until recorded otherwise.
  dialog = openRecorder(rig, rig.view->addGestureButton());
  ASSERT_NE(dialog, nullptr);
  // The fist is what "Point up" now holds. A collision here also shows that a new recorder
  // compares with the replaced templates, not with the pointing hand recorded first.
  camera.fake.hold(8.2, testing::fist());
  EXPECT_EQ(dialog->recording().stage(), Stage::collision);
  EXPECT_TRUE(dialog->problemLabel()->text().contains(QStringLiteral("Point up")))
      << dialog->problemLabel()->text().toStdString();
  // With a name given, the collision alone keeps Save disabled.
  QTest::keyClicks(dialog->nameField(), QStringLiteral("Fist"));
  EXPECT_FALSE(dialog->saveButton()->isEnabled());
  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.store->settings().ownGestures.size(), 1U);
}

TEST(OwnGestureRows, RenameTakesANonEmptyNameAndDeleteAsksFirst) {
  WindowRig rig(withTwo);
  ASSERT_TRUE(rig.present());

  QTest::mouseClick(footerButton(rig.view->ownRow("own-1"), "rename"), Qt::LeftButton);
  QInputDialog* rename = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (rename = shownChild<QInputDialog>(rig.frame)) != nullptr; }));
  auto* field = rename->findChild<QLineEdit*>();
  QPushButton* ok = rename->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
  EXPECT_EQ(field->text(), "Pinch");
  field->clear();
  QTest::keyClicks(field, QStringLiteral("  "));
  EXPECT_FALSE(ok->isEnabled()) << "blanks are no name";
  // The two blanks are still there, so the field now holds "  Grab " and the stored name is
  // expected trimmed at both ends.
  QTest::keyClicks(field, QStringLiteral("Grab "));
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(rig.store->settings().ownGesture("own-1")->name, "Grab");
  EXPECT_EQ(rig.store->settings().ownGesture("own-1")->symbol, "🤙");
  // The row is fetched anew on each try and checked for null, since it may be replaced while the
  // window catches up with the store.
  ASSERT_TRUE(spinUntil([&] {
    GestureRow* row = rig.view->ownRow("own-1");
    return row != nullptr && row->enabledSwitch()->accessibleName() == "Grab";
  }));

  // Delete: Cancel keeps the gesture, the confirmation removes it and its row.
  for (const bool confirm : {false, true}) {
    // The first pass cancels, so the gesture is still there for the second pass to delete.
    QTest::mouseClick(footerButton(rig.view->ownRow("own-2"), "delete"), Qt::LeftButton);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (box = shownChild<QMessageBox>(rig.frame)) != nullptr; }));
    EXPECT_TRUE(box->text().contains(QStringLiteral("Call <me>")));
    EXPECT_NE(rig.store->settings().ownGesture("own-2"), nullptr) << "nothing goes before the answer";
    // The escape button is the one Esc would press, here the answer that keeps the gesture.
    QAbstractButton* answer =
        confirm ? box->findChild<QPushButton*>(QStringLiteral("confirmDelete")) : box->escapeButton();
    ASSERT_NE(answer, nullptr);
    QTest::mouseClick(answer, Qt::LeftButton);
    // Waiting for the box to go keeps the next pass from finding this one in place of its own.
    ASSERT_TRUE(spinUntil([&] { return shownChild<QMessageBox>(rig.frame) == nullptr; }));
    // Both sides are truth values: on the cancelling pass the entry must still exist, on the
    // confirming pass it must be gone.
    EXPECT_EQ(rig.store->settings().ownGesture("own-2") == nullptr, confirm);
    ASSERT_TRUE(spinUntil([&] { return (rig.view->ownRow("own-2") == nullptr) == confirm; }));
  }
  EXPECT_NE(rig.store->settings().ownGesture("own-1"), nullptr);
}

TEST(OwnGestureRows, AGestureTheFileLostIsToldWithTheFileNotices) {
  WindowRig rig(withTwo);
  // Three entries, three outcomes. The first has a number where its list of templates belongs and
  // is told by name. The second is no object at all, so it has no name and is told by its
  // position, counted from one. The third has an empty list, which is accepted, and is kept.
  gestly::testing::writeFile(rig.store->file(),
                             R"({"ownGestures": [{"id": "a", "name": "Pinch", "templates": 7},
      5, {"id": "b", "name": "Kept", "templates": []}]})");
  rig.store->reloadFromDisk();
  ASSERT_TRUE(spinUntil([&] { return rig.find("fileNotices")->isVisible(); }));
  EXPECT_EQ(
      rig.find<QLabel>("fileNoticeText")->text(),
      "Your gesture “Pinch” was left out: its recording in settings.json is damaged. Add it again to use "
      "it.\nYour gesture number 2 was left out: its entry in settings.json is not readable.");
  ASSERT_TRUE(spinUntil([&] { return rig.view->ownRow("b") != nullptr; }));
  // The reload replaces the gestures the rig began with, so their rows go as well.
  EXPECT_EQ(rig.view->ownRow("own-1"), nullptr);
}

}  // namespace
}  // namespace gestly::ui
