#include "program/adapters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gestly::program {
namespace {

struct CountingDetector final : recognition::HandDetector {
  CountingDetector(int& calls, bool& holding) : calls_(calls), holding_(holding) {}
  std::optional<std::vector<recognition::HandObservation>> detect(const recognition::ImageView&) override {
    ++calls_;
    // An empty list still has a value: it means no hands, unlike the nullopt of a failed load.
    return std::vector<recognition::HandObservation>{};
  }
  void resetTracking() override {}
  void setHolding(bool holding) override { holding_ = holding; }
  int& calls_;
  bool& holding_;
};

TEST(PauseDay, TheSameDayIsUnnamedTheNextIsTomorrowAndLaterOnesAreDates) {
  const QDateTime now(QDate(2026, 12, 18), QTime(13, 27));
  struct Case {
    QDateTime when;
    std::string day;
  };
  // Calendar days decide, not elapsed hours: 00:01 on the 19th is only 10 h 34 min after now, yet
  // already tomorrow, while 49 hours reach 14:27 on the 20th, which gets a date.
  for (const auto& c : {Case{now.addSecs(60), ""}, Case{QDateTime(QDate(2026, 12, 18), QTime(23, 59)), ""},
                        Case{now.addSecs(25 * 3600), "tomorrow"},
                        Case{QDateTime(QDate(2026, 12, 19), QTime(0, 1)), "tomorrow"},
                        Case{now.addSecs(49 * 3600), "20 Dec 2026"},
                        Case{QDateTime(QDate(2027, 1, 1), QTime(9, 0)), "1 Jan 2027"}}) {
    // The C locale keeps month names independent of the machine's language.
    EXPECT_EQ(pauseDayText(c.when, now, QLocale::c()), c.day) << c.when.toString().toStdString();
  }
}

TEST(LazyHandDetector, LoadsTheModelsOnTheFirstFrameOnly) {
  int loads = 0;
  int detections = 0;
  bool holding = false;
  LazyHandDetector lazy(
      [&](std::string*) {
        ++loads;
        return std::make_unique<CountingDetector>(detections, holding);
      },
      [](std::string) { ADD_FAILURE() << "nothing to log"; });
  lazy.resetTracking();  // before any frame: nothing to reset, nothing loaded
  lazy.setHolding(true);
  EXPECT_EQ(loads, 0);
  const recognition::ImageView frame{};
  EXPECT_TRUE(lazy.detect(frame).has_value());
  EXPECT_TRUE(lazy.detect(frame).has_value());
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(detections, 2);
  // The frame analysis tells the loaded models when a hand holds a pose.
  lazy.setHolding(true);
  EXPECT_TRUE(holding);
  lazy.setHolding(false);
  EXPECT_FALSE(holding);
}

TEST(LazyHandDetector, AModelThatCannotLoadIsLoggedOnceAndGivesNoResults) {
  int loads = 0;
  std::vector<std::string> lines;
  LazyHandDetector lazy(
      [&](std::string* error) -> std::unique_ptr<recognition::HandDetector> {
        ++loads;
        *error = "cannot load model /x/palm_detection_lite.tflite: missing";
        // A null detector marks the failure, with the reason left in the error string.
        return nullptr;
      },
      [&](std::string line) { lines.push_back(std::move(line)); });
  const recognition::ImageView frame{};
  EXPECT_FALSE(lazy.detect(frame).has_value());
  EXPECT_FALSE(lazy.detect(frame).has_value());
  EXPECT_EQ(loads, 1);
  // Comparing the whole vector pins both the single entry and its text, passed on from the loader
  // unchanged.
  EXPECT_EQ(lines, std::vector<std::string>{"cannot load model /x/palm_detection_lite.tflite: missing"});
}

}  // namespace
}  // namespace gestly::program
