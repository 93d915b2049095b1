// Reads the structure of a PNG or JPEG file without decoding it, so that gestly-replay refuses a picture
// that is too large, cut short or damaged before a decoder allocates anything for it.
//
// Plain functions, any thread; the file is read in small blocks, never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace gestly::replay {

enum class PictureKind { png, jpeg, other };

struct PictureCheck {
  PictureKind kind = PictureKind::other;
  // What is wrong with the file, as a short phrase ("the picture is cut short"); absent when nothing is.
  std::optional<std::string> fault;
};

// Looks at `file`: a PNG is walked chunk by chunk (sizes, checksums, IHDR, IDAT and IEND), a JPEG segment
// by segment up to its end marker; a side larger than `maxSide` is a fault. Any other file is left to
// the decoder (kind `other`, no fault).
PictureCheck checkPicture(const std::filesystem::path& file, int maxSide);

// "the picture is WxH, more than N pixels on a side" when a side is beyond `maxSide`; absent otherwise.
std::optional<std::string> sizeFault(std::uint32_t width, std::uint32_t height, int maxSide);

// The width and height the frame header of one JPEG image in memory declares (a frame of an MJPEG clip),
// found by walking its segments up to the first frame header; absent when there is none before the image
// data or the bytes end first.
std::optional<std::pair<std::uint32_t, std::uint32_t>> jpegFrameSize(const std::uint8_t* data,
                                                                     std::size_t size);

}  // namespace gestly::replay
