// Reads the structure of a PNG or JPEG file without decoding it, so that gestly-replay refuses a picture
// that is too large, cut short or damaged before a decoder allocates anything for it.
//
// Plain functions, any thread; the file is read in small blocks, never held whole.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace gestly::replay
