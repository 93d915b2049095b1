// The settings window's texts in German, with the catalogue lrelease built: words, plural forms and
// decimals follow the language; without a catalogue everything stays as written.
#include "ui/translation.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include "actions/key_codes.h"
#include "recognition/pose.h"
#include "ui/settings_model.h"

namespace gestly::ui {
namespace {

class German : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "ui_translation_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
  }

  void SetUp() override {
    ASSERT_TRUE(catalogue_.load(QStringLiteral(GESTLY_GERMAN_CATALOGUE)));
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    QCoreApplication::installTranslator(&catalogue_);
  }

  void TearDown() override {
    QCoreApplication::removeTranslator(&catalogue_);
    QLocale::setDefault(QLocale::c());
  }

  QTranslator catalogue_;
};

TEST_F(German, WordsPluralsAndDecimalsFollowTheLanguage) {
  EXPECT_EQ(holdTimeText(0.5), "0,5 s");
  EXPECT_EQ(holdTimeText(1.2), "1,2 s");
  const settings::KeyStroke key{40, settings::kControlMask, "\u2303K"};
  const std::string stroke = actions::strokeText(key);
  EXPECT_EQ(keyCountdownText(key, 1), stroke + " wird in 1 Sekunde gedrückt: Wechseln Sie zum Zielfenster");
  EXPECT_EQ(keyCountdownText(key, 3), stroke + " wird in 3 Sekunden gedrückt: Wechseln Sie zum Zielfenster");
  EXPECT_EQ(statusBlock(LiveStatus::Camera::watching("Integrated Camera")).text,
            "Beobachtet mit Integrated Camera");
  EXPECT_EQ(cameraChoices({}).front().label, "Automatisch");
  // A file name that looks like a place holder stays as it is.
  settings::FileStatus status;
  status.saveFailure = "disk full %2";
  EXPECT_EQ(
      fileNotices(status).front(),
      "Ihre Einstellungen konnten nicht gespeichert werden: disk full %2. Änderungen gelten, bis Gestly "
      "beendet wird.");
}

TEST_F(German, EveryGestureHasAGermanNameAndDescription) {
  // recognition names the gestures in English; a gesture the catalogue does not list would show in English.
  for (const recognition::Pose pose : recognition::allPoses) {
    EXPECT_NE(poseTitle(pose), recognition::title(pose)) << recognition::rawValue(pose);
    EXPECT_NE(poseDetail(pose), recognition::detail(pose)) << recognition::rawValue(pose);
  }
  EXPECT_EQ(poseTitle(recognition::Pose::openPalm), "Offene Hand");
  EXPECT_EQ(sideText(recognition::Side::left), "linke Hand");
}

TEST(WithoutACatalogue, TextsStayAsWrittenWithAPoint) {
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(holdTimeText(0.5), "0.5 s");
  EXPECT_EQ(poseTitle(recognition::Pose::thumbsUp), "Thumbs Up");
}

}  // namespace
}  // namespace gestly::ui
