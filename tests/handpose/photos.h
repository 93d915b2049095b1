// Real photographs for the hand-pose tests and benchmark: Debian's opencv-doc package ships photos of
// hands (and of no hands) with its HTML documentation; ImageMagick decodes them to RGB on the fly, so no
// photo is kept in the repository. Test-only.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "recognition/hand_detector.h"
#include "support.h"

namespace gestly::testing {

inline const std::filesystem::path kOpenCvPhotos = "/usr/share/doc/opencv-doc/opencv4/html";

struct Photo {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // RGB, top row first, no padding

  [[nodiscard]] recognition::ImageView view() const {
    return {pixels.data(), width, height, static_cast<std::size_t>(width) * 3};
  }
  [[nodiscard]] double aspect() const { return static_cast<double>(width) / height; }
  [[nodiscard]] Photo mirrored() const {
    Photo m = *this;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) {
          m.pixels[static_cast<std::size_t>((y * width + x) * 3 + c)] =
              pixels[static_cast<std::size_t>((y * width + (width - 1 - x)) * 3 + c)];
        }
      }
    }
    return m;
  }
};

// Decodes `file` (optionally transformed by further ImageMagick options, such as -resize) to RGB through
// a binary PPM. Absent with `error` set when ImageMagick cannot.
inline std::optional<Photo> loadPhoto(const std::filesystem::path& file,
                                      const std::vector<std::string>& options = {},
                                      std::string* error = nullptr) {
  TempDir dir;
  const auto ppm = dir / "photo.ppm";
  std::vector<std::string> argv{"convert", file.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  for (const char* o : {"-strip", "-depth", "8", "-colorspace", "sRGB", "-type", "TrueColor"})
    argv.push_back(o);
  argv.push_back(ppm.string());
  std::string output;
  if (runProgram(argv, &output) != 0) {
    if (error) *error = "cannot decode " + file.string() + ": " + output;
    return std::nullopt;
  }
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  Photo photo;
  in >> magic >> photo.width >> photo.height >> maxValue;
  in.get();
  if (!in || magic != "P6" || maxValue != 255 || photo.width <= 0 || photo.height <= 0) {
    if (error) *error = "unexpected PPM from ImageMagick for " + file.string();
    return std::nullopt;
  }
  photo.pixels.resize(static_cast<std::size_t>(photo.width) * static_cast<std::size_t>(photo.height) * 3);
  in.read(reinterpret_cast<char*>(photo.pixels.data()), static_cast<std::streamsize>(photo.pixels.size()));
  if (!in) {
    if (error) *error = "short PPM from ImageMagick for " + file.string();
    return std::nullopt;
  }
  return photo;
}

}  // namespace gestly::testing
