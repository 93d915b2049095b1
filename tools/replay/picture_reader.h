// Decodes a PNG with libpng or a JPEG with libjpeg straight to RGB, for gestly-replay: a pipeline built
// for every photo costs several times the decoding itself. A PNG gives the pixels the GStreamer path gives
// (pngdec, then videoconvert); a JPEG gives libjpeg's own, with the accurate IDCT the camera's jpegdec is
// set to, as any other program decoding the photo shows it (videoconvert's colour conversion is about a
// level off them). The reader tests measure both.
//
// Plain functions, any thread; the caller owns the stream and the pixels. The stream is read as it is
// decoded, never held whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace gestly::replay {

struct Picture {
  std::vector<std::uint8_t> rgb;  // width * 3 bytes a row, top row first
  int width = 0;
  int height = 0;
  // What is wrong with the file, as a short phrase ("the picture is damaged: ..."); absent when nothing is.
  std::optional<std::string> fault;
  // A picture this reader leaves to the pipeline (a CMYK JPEG): no pixels and no fault.
  bool unsupported = false;
};

// Reads the PNG at the stream's position; a side larger than `maxSide` is a fault found before any pixel
// memory is allocated.
Picture readPng(std::FILE* stream, int maxSide);

// Reads the JPEG at the stream's position, with the accurate integer IDCT. Damaged entropy-coded data,
// which libjpeg would decode to grey with only a warning, is a fault.
Picture readJpeg(std::FILE* stream, int maxSide);

}  // namespace gestly::replay
