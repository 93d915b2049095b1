// A fake camera that shows a few photos in turn, each for a while, like a person raising and lowering a
// hand in front of a webcam. Used by gestly-demo and the soak test; it builds on the fake camera provider
// (camera/fake_cameras.h), so it is never part of the program.
//
// Plain functions, callable from any thread before the camera is plugged.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "camera/fake_cameras.h"

namespace gestly::demo {

// Where Debian's opencv-doc package keeps the photos the demo shows.
inline const std::filesystem::path kOpenCvPhotos = "/usr/share/doc/opencv-doc/opencv4/html";

// An open palm, then no hand, in turn: the default show.
std::vector<std::filesystem::path> defaultSlides();

// A camera of 640x480 at `fps` frames a second showing each JPEG of `photos` for `secondsEach`, then
// starting again. The photos are copied into `workDir` (which must exist and stay while the camera is
// plugged) under names the source can count through. Absent with `error` set when a photo is missing or
// not a JPEG.
std::optional<camera::fakes::FakeCamera> slideshow(std::string serial, std::string name,
                                                   const std::vector<std::filesystem::path>& photos,
                                                   double secondsEach, const std::filesystem::path& workDir,
                                                   int fps, std::string* error);

}  // namespace gestly::demo
