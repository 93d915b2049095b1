// The format asked of a camera, from what its caps offer: decoder, preferred size, lowest rate, refusal.
#include "camera/capture_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace gestly::camera {
namespace {

using Media = OfferedFormat::Media;
using Sizes = std::optional<std::vector<IntRange>>;

// A list holding one range whose ends are both the value, so this side is fixed. That differs from
// an absent list, which leaves the side open and, as the "open sizes" row expects, admits 640x480.
Sizes exactly(int value) {
  return std::vector{IntRange{value, value, 1}};
}

// Without rates the list stays empty, and a row built that way expects no rate in the chosen
// format if it is accepted at all. The closing `true` marks the frames as being in system memory;
// `inOtherMemory` turns that off.
OfferedFormat offer(Media media, Sizes widths, Sizes heights, std::vector<FrameRate> rates = {}) {
  return {media, std::move(widths), std::move(heights), std::move(rates), true};
}

// Fixes both sides, so 640x480 is met only by passing exactly those numbers. The rates have no
// default here: each row has to state them.
OfferedFormat sized(Media media, int width, int height, std::vector<FrameRate> rates) {
  return offer(media, exactly(width), exactly(height), std::move(rates));
}

struct Case {
  const char* name;
  // Absent and empty are different inputs: a camera that does not say is taken as raw of any size
  // and rate, while an empty list is refused.
  std::optional<std::vector<OfferedFormat>> offered;
  std::optional<CaptureFormat> format;  // absent: refused
  // Left empty by accepted rows. Refused rows give either a fixed size such as "9000x9000" or
  // "every size offered" when there is none to name.
  std::string refusedSize = {};
};

// `preferredSize` stands for 640x480. For example, raw at 640x480 with rates 30, 15 and 10 expects
// (false, true, 10/1).
CaptureFormat chosen(bool decodeJpeg, bool preferredSize, std::optional<FrameRate> rate) {
  return {decodeJpeg, preferredSize, rate};
}

// Takes its argument by value, so only this copy is changed and the rest of the offer stays as
// built.
OfferedFormat inOtherMemory(OfferedFormat format) {
  format.systemMemory = false;
  return format;
}

const std::vector<Case>& cases() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The stepped rows rest on arithmetic: 16 to 1920 by 16 reaches 640 at the 40th value,
  // while 100 to 1000 by 300 gives 100, 400, 700 and 1000 and misses it.
  static const std::vector<Case> table{
      {"raw at 640x480 among larger sizes: the rate counts only at 640x480",
       std::vector{sized(Media::raw, 1280, 720, {{2, 1}}),
                   sized(Media::raw, 640, 480, {{30, 1}, {15, 1}, {10, 1}})},
       chosen(false, true, FrameRate{10, 1})},
      {"raw without 640x480: its own size, every rate counts",
       std::vector{sized(Media::raw, 320, 240, {{15, 1}}), sized(Media::raw, 160, 120, {{30, 1}})},
       chosen(false, false, FrameRate{15, 1})},
      {"JPEG only: decoded", std::vector{sized(Media::jpeg, 640, 480, {{15, 1}})},
       chosen(true, true, FrameRate{15, 1})},
      {"raw and JPEG: raw is taken, 640x480 counts in raw only",
       std::vector{sized(Media::raw, 1280, 720, {{10, 1}}), sized(Media::jpeg, 640, 480, {{30, 1}})},
       chosen(false, false, FrameRate{10, 1})},
      {"only frames beyond the limit: refused, naming the first fixed size",
       std::vector{sized(Media::raw, 9000, 9000, {{5, 1}}), sized(Media::jpeg, 30000, 30000, {{5, 1}})},
       std::nullopt, "9000x9000"},
      {"only ranges beyond the limit: refused without a size",
       std::vector{offer(Media::raw, std::vector{IntRange{8193, 10000, 1}}, exactly(480))}, std::nullopt,
       "every size offered"},
      {"one side beyond the limit is enough to refuse", std::vector{sized(Media::raw, 640, 8193, {{30, 1}})},
       std::nullopt, "640x8193"},
      {"the limit itself is within it", std::vector{sized(Media::raw, 8192, 8192, {{30, 1}})},
       chosen(false, false, FrameRate{30, 1})},
      {"beyond the limit and smaller: the larger sizes and their rates are left out",
       std::vector{sized(Media::raw, 10000, 8000, {{1, 1}}), sized(Media::raw, 320, 240, {{15, 1}})},
       chosen(false, false, FrameRate{15, 1})},
      {"a range reaching into the limit is usable",
       std::vector{offer(Media::raw, std::vector{IntRange{4096, 16384, 1}}, exactly(3000), {{5, 1}})},
       chosen(false, false, FrameRate{5, 1})},
      {"stepped ranges that pass through 640x480",
       std::vector{offer(Media::raw, std::vector{IntRange{16, 1920, 16}}, std::vector{IntRange{16, 1080, 16}},
                         {{30, 1}})},
       chosen(false, true, FrameRate{30, 1})},
      {"stepped ranges that step over 640",
       std::vector{offer(Media::raw, std::vector{IntRange{100, 1000, 300}}, exactly(480), {{30, 1}})},
       chosen(false, false, FrameRate{30, 1})},
      {"open sizes admit 640x480", std::vector{offer(Media::raw, std::nullopt, std::nullopt, {{25, 1}})},
       chosen(false, true, FrameRate{25, 1})},
      {"rates that are not positive say nothing; fractions compare by value",
       std::vector{sized(Media::raw, 640, 480, {{0, 1}, {30000, 1001}, {15, 0}, {-5, 1}})},
       chosen(false, true, FrameRate{30000, 1001})},
      {"of equal rates the first is kept", std::vector{sized(Media::raw, 640, 480, {{30, 2}, {15, 1}})},
       chosen(false, true, FrameRate{30, 2})},
      {"no positive rate at all", std::vector{sized(Media::raw, 640, 480, {{0, 1}})},
       chosen(false, true, std::nullopt)},
      {"a camera that does not say: raw of any size and rate", std::nullopt,
       chosen(false, false, std::nullopt)},
      {"caps accepting anything", std::vector{offer(Media::any, std::nullopt, std::nullopt)},
       chosen(false, true, std::nullopt)},
      {"neither raw nor JPEG: refused", std::vector{sized(Media::other, 640, 480, {{30, 1}})}, std::nullopt,
       "every size offered"},
      {"nothing offered: refused", std::vector<OfferedFormat>{}, std::nullopt, "every size offered"},
      {"frames in other memory are not asked for at 640x480",
       std::vector{inOtherMemory(sized(Media::raw, 640, 480, {{30, 1}}))},
       chosen(false, false, FrameRate{30, 1})},
  };
  return table;
}

TEST(CaptureFormat, FollowsTheRulesForEveryKindOfOffer) {
  for (const auto& c : cases()) {
    // Every row runs in this one test, so the trace is what tells which row failed.
    SCOPED_TRACE(c.name);
    const FormatChoice choice = chooseFormat(c.offered);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    EXPECT_EQ(choice.format, c.format);
    // Compared for accepted rows too, where it must be empty.
    EXPECT_EQ(choice.refusedSize, c.refusedSize);
  }
}

}  // namespace
}  // namespace gestly::camera
