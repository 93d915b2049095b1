#include "ui/settings_view.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include "window_rig.h"
#include "x_keys.h"

namespace gestly::ui {
namespace {

using testing::spinUntil;
using testing::WindowRig;

// Collects label texts first, then button texts, from the whole tree below the root. findChildren
// does not look at visibility, so texts of hidden notices are included; finding a text here proves
// that it exists, not that the user can see it.
QStringList allTexts(const QWidget* root) {
  QStringList texts;
  for (const QLabel* label : root->findChildren<QLabel*>()) texts << label->text();
  for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) texts << button->text();
  return texts;
}

// isVisibleTo asks whether the widget would be visible if the view were, so this works in tests
// that never present the window. A null widget counts as not shown, so a misspelt object name
// satisfies EXPECT_FALSE but fails a check that expects true.
bool shown(const QWidget* widget, const QWidget* view) {
  return widget != nullptr && widget->isVisibleTo(view);
}

TEST(SettingsView, CarriesEveryTextOfTheForm) {
  WindowRig rig;
  rig.live.setWelcome(true);
  const QStringList texts = allTexts(rig.view);
  for (const char* expected :
       {"Welcome to Gestly",
        "Get Started",
        "Watch for gestures",
        "Practice mode",
        "Names every gesture and hand it sees, without running any action",
        "Gestures",
        "Hold a gesture still to set it off. Nothing else fires until you lower your hand.",
        "Recognition",
        "Hold time",
        "Camera",
        "General",
        "Open Gestly at login",
        "When a gesture fires",
        "Play a sound",
        "Show it on screen",
        "Frames are analysed on this computer and never stored or sent anywhere.",
        "Show Log",
        "Gestly 0.1.0",
        "Gestly needs the camera to see your hand.",
        "Open Camera Settings\u2026",
        "Pressing keys for you needs key access: XTest on X11, or write access to /dev/uinput on Wayland.",
        "How to Allow Key Access\u2026",
        "Help",
        "About Gestly",
        "Gestly found no camera. Plug one in, or close the program that is using it.",
        "What to Check\u2026",
        "Gestly lives in the system tray: its icon is a hand, or a warning sign when something needs you. It "
        "watches your camera for hand gestures and runs the action you choose for each one."}) {
    // The expected strings hold UTF-8 bytes such as the ellipsis, so they are decoded before
    // comparing. The match is against a whole label or button text, not a part of one, so any
    // change of wording in the form has to be made here too.
    EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
  }
  EXPECT_EQ(rig.view->width(), 560);
  EXPECT_EQ(rig.frame->windowTitle(), QStringLiteral("Gestly Settings"));
}

TEST(SettingsView, GetStartedRemovesTheWelcomeAndLeavesPracticeOn) {
  WindowRig rig;
  QWidget* welcome = rig.find("welcome");
  EXPECT_FALSE(shown(welcome, rig.view));
  rig.live.setWelcome(true);
  rig.live.setPractice(true);
  // Both live changes are made before the wait, so the click below acts on a form that already
  // shows the welcome.
  ASSERT_TRUE(spinUntil([&] { return shown(welcome, rig.view); }));
  QTest::mouseClick(rig.find<QPushButton>("getStarted"), Qt::LeftButton);
  // Checked without spinning: the click itself has to hide the welcome, whereas the change through
  // the live status above is given time to arrive.
  EXPECT_FALSE(shown(welcome, rig.view));
  EXPECT_FALSE(rig.live.welcome());
  EXPECT_TRUE(rig.live.practice());
  // Neither the welcome nor practice mode is a stored setting, so changing them must not cause a
  // save.
  EXPECT_EQ(rig.saves, 0);
}

TEST(SettingsView, StatusBlockAndCameraNoticeFollowTheLiveStatus) {
  WindowRig rig;
  auto* text = rig.find<QLabel>("statusText");
  QWidget* seeing = rig.find("seeingText");
  QWidget* notice = rig.find("cameraNotice");
  EXPECT_EQ(text->text(), QStringLiteral("Starting the camera\u2026"));
  EXPECT_FALSE(shown(seeing, rig.view));  // no sight: the line takes no space

  rig.live.setCamera(LiveStatus::Camera::watching("HD Webcam C270"));
  rig.live.setSeeing("Seeing 🤘 Horns · right hand");
  ASSERT_TRUE(spinUntil([&] { return shown(seeing, rig.view); }));
  EXPECT_EQ(text->text(), QStringLiteral("Watching with HD Webcam C270"));
  EXPECT_EQ(rig.find<QLabel>("seeingText")->text(), QStringLiteral("Seeing 🤘 Horns · right hand"));

  rig.live.setCamera(LiveStatus::Camera::noCamera());
  rig.live.setSeeing("");
  // One wait covers both changes above. Once the status text has changed, the emptied sight line
  // must be hidden as well, so the two have to be redrawn together.
  ASSERT_TRUE(spinUntil([&] { return text->text() == QStringLiteral("No camera found"); }));
  // This notice belongs to denied access only. A missing camera has a notice of its own, so the
  // two states must not be merged.
  EXPECT_FALSE(shown(notice, rig.view));
  EXPECT_FALSE(shown(seeing, rig.view));

  rig.live.setCamera(LiveStatus::Camera::denied());
  ASSERT_TRUE(spinUntil([&] { return shown(notice, rig.view); }));
  EXPECT_EQ(text->text(), QStringLiteral("No camera access"));
  QTest::mouseClick(notice->findChild<QPushButton*>(), Qt::LeftButton);
  ASSERT_EQ(rig.opened.size(), 1u);
  // The fragment picks the section of the local help page. It has to match an id in that page,
  // which the HelpPage test checks.
  EXPECT_EQ(rig.opened[0], "file://" + (rig.dir / "help" / "index.html").string() + "#Privacy_Camera");
}

TEST(SettingsView, AccessibilityNoticeAppearsOnTheEditAndGoesAtTheNextTick) {
  WindowRig rig;
  rig.accessibility = false;
  // The rig's flag is what the periodic tick reads, and the live value is what the form shows.
  // Both start as false so that a tick during the test cannot flip the live value back.
  rig.live.setAccessibility(false);
  ASSERT_TRUE(rig.present());
  QWidget* notice = rig.find("accessibilityNotice");
  // Missing key access alone raises no notice; that takes an enabled gesture whose action presses
  // keys.
  ASSERT_TRUE(spinUntil([&] { return !shown(notice, rig.view); }));

  // Thumbs up presses Return: switching it on needs key access, which is missing.
  QTest::mouseClick(rig.view->row(Pose::thumbsUp)->enabledSwitch(), Qt::LeftButton);
  ASSERT_TRUE(rig.store->settings()[Pose::thumbsUp].enabled);
  EXPECT_TRUE(rig.view->model().showsAccessibilityNotice());
  // No wait here: the notice has to appear as part of handling the click, not at the following
  // tick.
  EXPECT_TRUE(shown(notice, rig.view));
  QTest::mouseClick(notice->findChild<QPushButton*>(), Qt::LeftButton);
  ASSERT_EQ(rig.opened.size(), 1u);
  EXPECT_TRUE(rig.opened[0].ends_with("#Privacy_Accessibility")) << rig.opened[0];

  // Access granted outside the program: the two-second tick notices.
  rig.accessibility = true;
  // Five seconds leave room for two ticks of two seconds, so a slow first one does not fail the
  // test.
  ASSERT_TRUE(spinUntil([&] { return !shown(notice, rig.view); }, std::chrono::seconds(5)));
  EXPECT_TRUE(rig.live.accessibility());
}

TEST(SettingsView, HoldTimeSliderStepsByATenthBetweenItsEnds) {
  WindowRig rig;
  ASSERT_TRUE(rig.present());
  auto* slider = rig.find<QSlider>("holdTimeSlider");
  auto* value = rig.find<QLabel>("holdTimeText");
  EXPECT_EQ(value->text(), QStringLiteral("0.5 s"));
  EXPECT_EQ(value->width(), 40);
  slider->setFocus();

  QTest::keyClick(slider, Qt::Key_Right);
  // The doubles are compared exactly, so the stored value must be the one nearest to the decimal.
  // The slider counts tenths: 3 / 10.0 gives 0.3, but 3 * 0.1 gives 0.30000000000000004 and would
  // fail at the lower end.
  EXPECT_EQ(rig.store->settings().holdTime, 0.6);
  EXPECT_EQ(value->text(), QStringLiteral("0.6 s"));
  QTest::keyClick(slider, Qt::Key_End);
  EXPECT_EQ(rig.store->settings().holdTime, 1.5);
  EXPECT_EQ(value->text(), QStringLiteral("1.5 s"));
  QTest::keyClick(slider, Qt::Key_Right);  // already at the end: nothing moves, nothing is saved
  EXPECT_EQ(rig.store->settings().holdTime, 1.5);
  QTest::keyClick(slider, Qt::Key_Home);
  EXPECT_EQ(rig.store->settings().holdTime, 0.3);
  EXPECT_EQ(value->text(), QStringLiteral("0.3 s"));
  QTest::keyClick(slider, Qt::Key_Left);
  EXPECT_EQ(rig.store->settings().holdTime, 0.3);
  // Right, End and Home each moved the slider and saved once. The second Right at 1.5 and the Left
  // at 0.3 changed nothing, so five key presses give three saves.
  EXPECT_EQ(rig.saves, 3);
}

// Real wheel turns through the X server: over a combo box or slider without the focus they scroll the
// form and change nothing; the focused control takes them.
TEST(SettingsView, TheWheelScrollsTheFormUnlessTheControlUnderItHasTheFocus) {
  WindowRig rig;
  rig.cameras = {{"usb-046d_HD_Webcam_C270-video-index0", "HD Webcam C270"}, {"platform-vivid", "Vivid"}};
  // Ticking by hand makes the model read the rig's new camera list now instead of at its next
  // timed tick.
  rig.view->model().tick();
  ASSERT_TRUE(rig.present());
  // The height is cut to 420 so that the form no longer fits and has something to scroll. The
  // scroll range is known only after layout, hence the wait for a maximum above zero.
  rig.frame->resize(560, 420);
  auto* scroll = rig.view->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_TRUE(spinUntil([&] { return bar->maximum() > 0; }));

  auto* slider = rig.find<QSlider>("holdTimeSlider");
  auto* camera = rig.find<QComboBox>("cameraMenu");
  ASSERT_TRUE(spinUntil([&] { return camera->count() == 3; }));
  QComboBox* openPalmAction = rig.view->row(Pose::openPalm)->actionMenu();
  QComboBox* hornsAction = rig.view->row(Pose::horns)->actionMenu();
  // Turns the wheel once over the middle of `control`, down unless the form is at its end.
  const auto turnOver = [&](QWidget* control) {
    // Brings the control into the viewport with a vertical margin of 120 pixels. Events are then
    // processed so that the widget has its final place before its centre is turned into screen
    // coordinates; a stale position would send the wheel to another control.
    scroll->ensureWidgetVisible(control, 0, 120);
    QCoreApplication::processEvents();
    const QPoint centre = control->mapToGlobal(control->rect().center());
    // At the lower end a downward turn could not move the bar, so the turn goes up instead. Either
    // way the form has room to scroll, and callers must not rely on the direction.
    return testing::turnWheelAt(centre.x(), centre.y(), bar->value() < bar->maximum() ? 1 : -1);
  };

  for (QWidget* control : std::initializer_list<QWidget*>{slider, openPalmAction, camera, hornsAction}) {
    SCOPED_TRACE(control->accessibleName().toStdString());
    // StrongFocus takes the focus by Tab and click but not by wheel. Qt gives a combo box
    // WheelFocus by default, with which the first turn would focus the control and later turns
    // would change its value.
    EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus);
    const settings::Settings before = rig.store->settings();
    const int saves = rig.saves;
    ASSERT_TRUE(spinUntil([&] { return control->isVisible(); }));
    // turnOver scrolls to the control as well. Doing it here first means that its own call finds
    // nothing left to move, so a difference from the value read below comes from the wheel and not
    // from ensureWidgetVisible.
    scroll->ensureWidgetVisible(control, 0, 120);
    QCoreApplication::processEvents();
    const int scrolled = bar->value();
    ASSERT_TRUE(turnOver(control));
    EXPECT_TRUE(spinUntil([&] { return bar->value() != scrolled; })) << "the form did not scroll";
    // Comparing the whole settings catches a change made by any of the controls, and the save
    // count also catches a write that stored the same values again.
    EXPECT_EQ(rig.store->settings(), before);
    EXPECT_EQ(rig.saves, saves);
    EXPECT_FALSE(control->hasFocus()) << "the wheel handed it the focus";
  }

  // Once the user has given it the focus, the control takes the wheel.
  slider->setFocus();
  ASSERT_TRUE(spinUntil([&] { return slider->hasFocus(); }));
  const double holdTime = rig.store->settings().holdTime;
  ASSERT_TRUE(turnOver(slider));
  // Tests for a difference, not a value, because turnOver may turn up or down. The hold time
  // starts at 0.5, between its ends of 0.3 and 1.5, so it can move both ways.
  EXPECT_TRUE(spinUntil([&] { return rig.store->settings().holdTime != holdTime; }));
  EXPECT_EQ(rig.saves, 1);
}

TEST(SettingsView, CameraMenuStoresTheIdOfTheChosenCamera) {
  WindowRig rig;
  rig.cameras = {{"usb-046d_HD_Webcam_C270-video-index0", "HD Webcam C270"}, {"platform-vivid", "Vivid"}};
  rig.view->model().tick();
  auto* menu = rig.find<QComboBox>("cameraMenu");
  // Three entries: "Automatic" plus the two cameras. Automatic stays at index 0, so a camera's
  // place in the list is one less than its index in the menu.
  ASSERT_TRUE(spinUntil([&] { return menu->count() == 3; }));
  EXPECT_EQ(menu->itemText(0), QStringLiteral("Automatic"));
  EXPECT_EQ(menu->itemText(1), QStringLiteral("HD Webcam C270"));
  EXPECT_EQ(menu->itemText(2), QStringLiteral("Vivid"));
  EXPECT_EQ(menu->currentIndex(), 0);

  ASSERT_TRUE(rig.present());
  menu->setFocus();
  QTest::keyClick(menu, Qt::Key_Down);
  // The id is stored, not the name shown in the menu. Automatic is stored as no id at all, as the
  // step back up shows.
  EXPECT_EQ(rig.store->settings().cameraID,
            std::optional<std::string>("usb-046d_HD_Webcam_C270-video-index0"));
  EXPECT_EQ(rig.saves, 1);
  QTest::keyClick(menu, Qt::Key_Up);
  EXPECT_EQ(rig.store->settings().cameraID, std::nullopt);
  EXPECT_EQ(rig.saves, 2);

  // The chosen camera unplugged: no entry pretends to be it.
  QTest::keyClick(menu, Qt::Key_Down);
  rig.cameras.erase(rig.cameras.begin());
  rig.view->model().tick();
  ASSERT_TRUE(spinUntil([&] { return menu->count() == 2; }));
  // Index -1 is Qt's empty selection. Falling back to index 0 would show Automatic while the store
  // still holds the id, and clearing the id would lose the choice for when the camera is plugged
  // in again.
  EXPECT_EQ(menu->currentIndex(), -1);
  EXPECT_EQ(rig.store->settings().cameraID,
            std::optional<std::string>("usb-046d_HD_Webcam_C270-video-index0"));
}

TEST(SettingsView, SwitchesWriteTheirSettingOnce) {
  WindowRig rig;
  struct Case {
    const char* name;
    std::function<bool()> written;
  };
  // Each lambda reads the store when it is called, after the click, and not when the table is
  // built. The three settings start switched on, so "written" means that the value is now false.
  const Case cases[] = {
      {"watchToggle", [&] { return !rig.store->settings().watching; }},
      {"soundToggle", [&] { return !rig.store->settings().sound; }},
      {"hudToggle", [&] { return !rig.store->settings().hud; }},
  };
  int saves = 0;
  for (const Case& c : cases) {
    auto* toggle = rig.find<QAbstractButton>(c.name);
    ASSERT_TRUE(toggle->isChecked()) << c.name;
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(c.written()) << c.name;
    EXPECT_FALSE(toggle->isChecked()) << c.name;
    // The counter runs across the loop, so the expected totals are 1, 2 and 3. A switch that saved
    // twice would fail at its own turn.
    EXPECT_EQ(rig.saves, ++saves) << c.name;
  }
  QTest::mouseClick(rig.find<QAbstractButton>("practiceToggle"), Qt::LeftButton);
  EXPECT_TRUE(rig.live.practice());
  // Practice mode is kept in the live status, so the total stays at 3.
  EXPECT_EQ(rig.saves, saves);
}

// A screen reader or switch device works a switch through its accessible "Toggle" action: that must
// write the setting exactly as a click does, not only move the switch.
TEST(SettingsView, SwitchesWriteTheirSettingThroughTheAccessibleToggle) {
  WindowRig rig;
  struct Case {
    const char* name;
    std::function<bool()> written;
  };
  const Case cases[] = {
      {"watchToggle", [&] { return !rig.store->settings().watching; }},
      {"soundToggle", [&] { return !rig.store->settings().sound; }},
      {"hudToggle", [&] { return !rig.store->settings().hud; }},
      {"openAtLoginToggle", [&] { return rig.loginItem.enabled; }},
      {"practiceToggle", [&] { return rig.live.practice(); }},
  };
  for (const Case& c : cases) {
    auto* toggle = rig.find<QAbstractButton>(c.name);
    ASSERT_NE(toggle, nullptr) << c.name;
    // The start state is read, not assumed, because these switches do not all begin in the same
    // position.
    const bool was = toggle->isChecked();
    // Qt caches this interface and owns it, so the test must not delete it.
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_NE(access, nullptr) << c.name;
    EXPECT_EQ(access->role(), QAccessible::CheckBox) << c.name;
    EXPECT_EQ(access->text(QAccessible::Name), toggle->accessibleName()) << c.name;
    EXPECT_EQ(access->state().checked, was) << c.name;
    QAccessibleActionInterface* actions = access->actionInterface();
    ASSERT_NE(actions, nullptr) << c.name;
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction())) << c.name;
    actions->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(spinUntil([&] { return c.written(); })) << c.name;
    EXPECT_NE(toggle->isChecked(), was) << c.name;
    // The accessible state is read again through the same interface, so a screen reader would hear
    // the new position and not the old one.
    EXPECT_NE(access->state().checked, was) << c.name;
  }
  // Five switches were toggled but only watching, sound and the on-screen display are stored
  // settings. Opening at login goes to the login item, with a single call, and practice mode to
  // the live status.
  EXPECT_EQ(rig.saves, 3);
  EXPECT_EQ(rig.loginItem.calls, 1);

  // A gesture's own switch likewise.
  QAbstractButton* palm = rig.view->row(Pose::openPalm)->enabledSwitch();
  const bool palmWas = rig.store->settings()[Pose::openPalm].enabled;
  QAccessible::queryAccessibleInterface(palm)->actionInterface()->doAction(
      QAccessibleActionInterface::toggleAction());
  // Checked directly after the action, so the gesture's switch has to write within the call. This
  // fourth save is the only one added since the loop.
  EXPECT_NE(rig.store->settings()[Pose::openPalm].enabled, palmWas);
  EXPECT_EQ(rig.saves, 4);
}

TEST(SettingsView, OpenAtLoginFallsBackWhenTheLoginItemFails) {
  WindowRig rig;
  auto* toggle = rig.find<QAbstractButton>("openAtLoginToggle");
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(toggle->isChecked());
  EXPECT_TRUE(rig.loginItem.enabled);

  rig.loginItem.fails = true;
  QTest::mouseClick(toggle, Qt::LeftButton);
  // The failed attempt was to switch it off. Login items remain the truth for this switch, so it
  // returns to on, the failure gives one log line, and the settings file is not involved.
  EXPECT_TRUE(toggle->isChecked());  // still registered, and the switch says so
  EXPECT_EQ(rig.logLines.size(), 1u);
  EXPECT_EQ(rig.saves, 0);
}

TEST(SettingsView, ChangesFromElsewhereAreRedrawn) {
  WindowRig rig;
  auto* watching = rig.find<QAbstractButton>("watchToggle");
  settings::Settings paused = rig.store->settings();
  paused.watching = false;
  paused.holdTime = 1.2;
  rig.store->setSettings(paused);  // as the tray's "Watch for Gestures" does
  ASSERT_TRUE(spinUntil([&] { return !watching->isChecked(); }));
  EXPECT_EQ(rig.find<QLabel>("holdTimeText")->text(), QStringLiteral("1.2 s"));
  EXPECT_EQ(rig.find<QSlider>("holdTimeSlider")->value(), 12);
  // The one save is from setSettings itself. Moving the slider to 12 for 1.2 s while redrawing
  // must not be taken for a user's edit, or the count would rise to 2.
  EXPECT_EQ(rig.saves, 1);  // redrawing wrote nothing back
}

TEST(SettingsView, AboutRowOpensTheLogAndTheWebsite) {
  WindowRig rig;
  QTest::mouseClick(rig.find<QPushButton>("showLog"), Qt::LeftButton);
  // Emitting the signal stands for a click on the link, so the test need not find where the link
  // text lies inside the label.
  emit rig.find<QLabel>("websiteLink")->linkActivated(QStringLiteral("https://gestly.app"));
  ASSERT_EQ(rig.opened.size(), 2u);
  EXPECT_EQ(rig.opened[0], "file://" + (rig.dir / "state" / "Gestly" / "gestly.log").string());
  EXPECT_EQ(rig.opened[1], kWebAddress);
  EXPECT_TRUE(
      rig.find<QLabel>("websiteLink")->text().startsWith(QStringLiteral("<a href=\"https://gestly.app\"")));
  EXPECT_TRUE(rig.find<QLabel>("websiteLink")->text().endsWith(QStringLiteral(">gestly.app</a>")));
}

}  // namespace
}  // namespace gestly::ui

namespace gestly::ui {
namespace {

TEST(SettingsView, HelpAndAboutAreReachableFromTheWindow) {
  WindowRig rig;
  QTest::mouseClick(rig.find<QPushButton>("help"), Qt::LeftButton);
  ASSERT_EQ(rig.opened.size(), 1u);
  EXPECT_EQ(rig.opened[0], "file://" + (rig.dir / "help" / "index.html").string());

  QTest::mouseClick(rig.find<QPushButton>("about"), Qt::LeftButton);
  QWidget* box = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    // Searched again on every pass, since the box may not exist yet when the click returns. It has
    // to be a descendant of the settings frame to be found.
    box = rig.frame->findChild<QWidget*>(QStringLiteral("aboutBox"));
    return box != nullptr && box->isVisible();
  }));
  const QStringList texts = allTexts(box);
  EXPECT_TRUE(texts.contains(QStringLiteral("Gestly 0.1.0"))) << texts.join(u'|').toStdString();
  EXPECT_TRUE(texts.join(u' ').contains(QStringLiteral("@mediapipe/hands")))
      << texts.join(u'|').toStdString();
  EXPECT_TRUE(texts.join(u' ').contains(QStringLiteral("Apache License 2.0")));
  box->close();
}

TEST(SettingsView, NoCameraAndTheSettingsFileAreExplainedUnderTheStatus) {
  WindowRig rig;
  QWidget* noCamera = rig.find("noCameraNotice");
  QWidget* files = rig.find("fileNotices");
  EXPECT_FALSE(shown(noCamera, rig.view));
  EXPECT_FALSE(shown(files, rig.view));

  rig.live.setCamera(LiveStatus::Camera::noCamera());
  ASSERT_TRUE(spinUntil([&] { return shown(noCamera, rig.view); }));
  const QStringList texts = allTexts(noCamera);
  EXPECT_TRUE(texts.contains(QStringLiteral("What to Check\u2026")));
  for (QPushButton* button : noCamera->findChildren<QPushButton*>()) {
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Every button in the notice was clicked, so a single opened address shows that exactly one of
  // them leads anywhere.
  ASSERT_EQ(rig.opened.size(), 1u);
  EXPECT_EQ(rig.opened[0], "file://" + (rig.dir / "help" / "index.html").string() + "#No_Camera");

  // An edit on disk that cannot be read: the store announces it and the notice says so.
  gestly::testing::writeFile(rig.store->file(), "{ half");
  // Reloading by hand keeps the test from depending on when a file change would be noticed.
  rig.store->reloadFromDisk();
  ASSERT_TRUE(spinUntil([&] { return shown(files, rig.view); }));
  EXPECT_TRUE(
      rig.find<QLabel>("fileNoticeText")
          ->text()
          .startsWith(QStringLiteral("settings.json was changed outside Gestly and could not be read")));
  // The next good change here writes the file and the notice goes.
  settings::Settings changed = rig.store->settings();
  changed.sound = !changed.sound;
  rig.store->setSettings(changed);
  ASSERT_TRUE(spinUntil([&] { return !shown(files, rig.view); }));
}

// The three ids are the fragments that the notices add to the address. If one were renamed, the
// page would still open, but at its top instead of at the right section.
TEST(HelpPage, IsFoundFromTheBuildTreeAndHoldsItsAnchors) {
  const std::filesystem::path page = defaultHelpPage();
  ASSERT_TRUE(std::filesystem::exists(page)) << page;
  const std::string html = gestly::testing::readFile(page);
  EXPECT_NE(html.find("id=\"Privacy_Camera\""), std::string::npos);
  EXPECT_NE(html.find("id=\"Privacy_Accessibility\""), std::string::npos);
  EXPECT_NE(html.find("id=\"No_Camera\""), std::string::npos);
}

TEST(SettingsView, ThePauseButtonOffersTheTraysPausesAndTheCameraSaysWhenToUseThem) {
  WindowRig rig;
  // A reference, so it sees the calls recorded while the menu items are triggered below.
  const std::vector<std::string>& calls = rig.commands.calls;
  auto* button = rig.find<QPushButton>("pauseButton");
  ASSERT_NE(button, nullptr);
  ASSERT_NE(button->menu(), nullptr);
  QStringList titles;
  for (QAction* item : button->menu()->actions()) {
    if (item->isSeparator()) continue;
    titles << item->text();
    // Triggering the action runs its command without opening the menu, whose popup would otherwise
    // have to be handled.
    item->trigger();
  }
  EXPECT_EQ(titles,
            (QStringList{QStringLiteral("For 15 Minutes"), QStringLiteral("For 1 Hour"),
                         QStringLiteral("Until Gestly Restarts"), QStringLiteral("Resume Watching")}));
  // The recorded pauses are in seconds: 15 minutes are 900 and 1 hour is 3600. The order must be
  // that of the titles, since the items are triggered from top to bottom.
  EXPECT_EQ(calls, (std::vector<std::string>{"pause 900", "pause 3600", "until restart", "resume"}));
  EXPECT_TRUE(allTexts(rig.view).contains(
      QStringLiteral("Gestly lets go of the camera when another program opens it; a program that gives up at "
                     "once on a busy camera may need Pause first.")));
}

}  // namespace
}  // namespace gestly::ui
