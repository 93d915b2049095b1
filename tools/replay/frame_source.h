// Decodes an image or video file into RGB frames, for gestly-replay: a PNG or JPEG with libpng or libjpeg
// (picture_reader.h), anything else with GStreamer.
//
// Runs on the calling thread and blocks until the file is done; each frame is lent to the callback and
// is only valid during the call. Anything GStreamer can decode (JPEG, PNG, WebM, MP4 ...) is accepted,
// up to camera::maxFrameSide pixels on a side; a PNG or JPEG is checked whole before it is decoded, and a
// video whose frames stop well before its declared length counts as cut short.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "recognition/hand_detector.h"

namespace gestly::replay {

struct Frame {
  recognition::ImageView image;  // RGB, top row first
  std::size_t index = 0;         // 0 for the first frame of the file
  double time = 0;               // presentation time in seconds (0 for a still image)
};

// Who decodes a PNG or JPEG: its own library, or the GStreamer pipeline every other file goes through
// (which the tests hold the direct readers to).
enum class PictureDecoder { direct, pipeline };

// Calls `onFrame` for every frame of `file`, in order, until it returns false. Absent on success; a
// short message naming the file and the fault when it cannot be read, is too large, damaged, cut short or
// holds no picture.
std::optional<std::string> decodeFrames(const std::filesystem::path& file,
                                        const std::function<bool(const Frame&)>& onFrame,
                                        PictureDecoder pictures = PictureDecoder::direct);

}  // namespace gestly::replay
