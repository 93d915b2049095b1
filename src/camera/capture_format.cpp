/*
 * Reduces what a camera offers to one capture request, keeping no state between calls.
 * chooseFormat first drops the formats that usable rejects, then settles the medium, then whether
 * 640x480 can be asked for, and last the slowest rate; the rate comes last because it depends on
 * the size. Throughout, an absent list of widths or heights places no restriction.
 */
#include "camera/capture_format.h"

#include <algorithm>
#include <cstdint>

#include "camera/capture_service.h"

namespace gestly::camera {
namespace {

using Media = OfferedFormat::Media;

// Steps count from the range's own minimum, not from zero: 16 to 1920 in steps of 16 admits 640,
// as 624 divides by 16. A step of 0 or 1 is settled before the modulo, so nothing is divided by
// zero.
bool admits(const IntRange& range, int value) {
  return value >= range.min && value <= range.max &&
         (range.step <= 1 || (value - range.min) % range.step == 0);
}

// Whether some offered value lies within 1 .. maxFrameSide.
bool fitsLimit(const std::optional<std::vector<IntRange>>& values) {
  if (!values) return true;
  return std::ranges::any_of(*values, [](const IntRange& range) {
    const int low = std::max(range.min, 1);
    const int high = std::min(range.max, maxFrameSide);
    if (low > high) return false;
    if (range.step <= 1) return true;
    // The first value on the range's steps at or after `low`.
    const std::int64_t offset = (static_cast<std::int64_t>(low) - range.min + range.step - 1) / range.step;
    // For 0 to 10000 in steps of 3000, low is 1 and the offset (1 + 2999) / 3000 = 1, so 3000 is
    // tested and fits.
    return range.min + offset * range.step <= high;
  });
}

bool offers(const std::optional<std::vector<IntRange>>& values, int value) {
  return !values ||
         std::ranges::any_of(*values, [value](const IntRange& range) { return admits(range, value); });
}

bool fixed(const std::optional<std::vector<IntRange>>& values) {
  return values && values->size() == 1 && values->front().min == values->front().max;
}

// Only raw and JPEG frames may leave the camera, and only within the limit.
bool usable(const OfferedFormat& format) {
  return format.media != Media::other && fitsLimit(format.widths) && fitsLimit(format.heights);
}

bool atPreferredSize(const OfferedFormat& format) {
  return format.systemMemory && offers(format.widths, preferredWidth) &&
         offers(format.heights, preferredHeight);
}

// Cross-multiplies in 64 bits to avoid rounding and overflow: 15/2 is slower than 10/1 because 15
// * 1 < 10 * 2. Both denominators must be positive, which chooseFormat checks first.
bool slower(const FrameRate& a, const FrameRate& b) {
  return static_cast<std::int64_t>(a.num) * b.den < static_cast<std::int64_t>(b.num) * a.den;
}

std::string sizeBeyondLimit(const std::vector<OfferedFormat>& offered) {
  for (const auto& format : offered) {
    if (!fixed(format.widths) || !fixed(format.heights)) continue;
    const int width = format.widths->front().min;
    const int height = format.heights->front().min;
    if (width > maxFrameSide || height > maxFrameSide)
      return std::to_string(width) + "x" + std::to_string(height);
  }
  return "every size offered";
}

}  // namespace

FormatChoice chooseFormat(const std::optional<std::vector<OfferedFormat>>& offered) {
  if (!offered) return {CaptureFormat{}, {}};
  const auto has = [&](Media media) {
    return std::ranges::any_of(*offered, [media](const OfferedFormat& f) { return f.media == media; });
  };
  const bool rawOffered = has(Media::raw);
  const bool jpegOffered = has(Media::jpeg);

  std::vector<OfferedFormat> within;
  std::ranges::copy_if(*offered, std::back_inserter(within), usable);
  // An empty list of offers also ends here, refused with the general wording.
  if (within.empty()) return {std::nullopt, sizeBeyondLimit(*offered)};

  CaptureFormat format;
  format.decodeJpeg = !rawOffered && jpegOffered;
  // The preferred size counts in the medium that will be asked for: raw whenever the camera has any.
  const Media asked = rawOffered ? Media::raw : Media::jpeg;
  format.preferredSize = std::ranges::any_of(within, [asked](const OfferedFormat& f) {
    return (f.media == asked || f.media == Media::any) && atPreferredSize(f);
  });
  for (const auto& candidate : within) {
    // A slow rate at another size must not count: 1920x1080 at 5/1 does not lower the rate found
    // for 640x480 at 30/1.
    if (format.preferredSize && !atPreferredSize(candidate)) continue;
    for (const auto& rate : candidate.lowestRates) {
      if (rate.num <= 0 || rate.den <= 0) continue;
      if (!format.lowestRate || slower(rate, *format.lowestRate)) format.lowestRate = rate;
    }
  }
  return {format, {}};
}

}  // namespace gestly::camera
