// The frame format asked of a camera, chosen from what the camera says it offers: whether its JPEG
// frames need a decoder, whether 640x480 is asked for, and the lowest frame rate at that size, or why the
// camera is refused (every frame it offers is beyond maxFrameSide).
//
// Plain values and one pure function, free of any capture library: the GStreamer side describes a
// device's caps in these terms and builds the pipeline from the answer. Usable from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gestly::camera {

// Whole numbers from min to max in steps of step; a single value has min == max.
struct IntRange {
  int min = 0;
  int max = 0;
  int step = 1;
};

struct FrameRate {
  int num = 0;
  int den = 1;
  friend bool operator==(const FrameRate&, const FrameRate&) = default;
};

// One format the camera offers, as its caps list it.
struct OfferedFormat {
  // `any` stands for caps that accept everything: it counts as every medium but as neither offered.
  enum class Media { raw, jpeg, any, other };
  Media media = Media::raw;
  // The widths and heights offered; absent when the format leaves them open.
  std::optional<std::vector<IntRange>> widths;
  std::optional<std::vector<IntRange>> heights;
  // For each rate or range of rates offered, the lowest: a range's minimum. Rates that are not positive
  // (a range from 0/1, say) say nothing about how slowly the camera can go.
  std::vector<FrameRate> lowestRates;
  // In ordinary memory; frames in other memory (DMABuf, say) are not asked for at the preferred size.
  bool systemMemory = true;
};

struct CaptureFormat {
  bool decodeJpeg = false;     // the camera offers JPEG and no raw frames
  bool preferredSize = false;  // 640x480 is offered within the limit, and asked for
  // The lowest positive rate offered at the chosen size (any size when 640x480 is not asked for).
  std::optional<FrameRate> lowestRate;
  friend bool operator==(const CaptureFormat&, const CaptureFormat&) = default;
};

struct FormatChoice {
  std::optional<CaptureFormat> format;  // absent: the camera is refused
  // When refused: the first fixed size beyond the limit, as "WxH", or "every size offered".
  std::string refusedSize;
};

inline constexpr int preferredWidth = 640;
inline constexpr int preferredHeight = 480;

// `offered` is absent when the camera does not say what it offers: it is then taken as offering raw
// frames of any size and rate.
FormatChoice chooseFormat(const std::optional<std::vector<OfferedFormat>>& offered);

}  // namespace gestly::camera
