/*
 * Turns a list of JPEG files into a fake camera whose source is a GStreamer pipeline description.
 * The photos are first checked and copied under numbered names, because the pipeline finds its
 * slides by counting. The description and the caps announced for the camera are then built from
 * the same size and rate strings, so they cannot drift apart. Nothing is played here: the result
 * only describes the camera.
 */
#include "slideshow_camera.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>

#include "camera/jpeg_decoding.h"

namespace gestly::demo {

namespace {

// Quotes a value for a pipeline description, where a space would otherwise end it: a"b becomes
// "a\"b".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Goes by the extension in either case, so HAND.JPG passes; the content is not looked at.
bool isJpeg(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  // Takes unsigned char because tolower is undefined for negative values.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".jpg" || extension == ".jpeg";
}

}  // namespace

std::vector<std::filesystem::path> defaultSlides() {
  return {kOpenCvPhotos / "Back_Projection_Theory0.jpg", kOpenCvPhotos / "building.jpg",
          kOpenCvPhotos / "Back_Projection_Theory2.jpg", kOpenCvPhotos / "apple.jpg"};
}

std::optional<camera::fakes::FakeCamera> slideshow(std::string serial, std::string name,
                                                   const std::vector<std::filesystem::path>& photos,
                                                   double secondsEach, const std::filesystem::path& workDir,
                                                   int fps, std::string* error) {
  const auto fail = [error](std::string message) -> std::optional<camera::fakes::FakeCamera> {
    if (error != nullptr) *error = std::move(message);
    return std::nullopt;
  };
  if (photos.empty()) return fail("no photos to show");
  // Written as a negation so that NaN is refused too.
  if (!(secondsEach > 0.0) || fps <= 0) return fail("a slide needs a positive time and frame rate");
  // Built before serial is moved into the camera below.
  const std::string stem = serial + "-slide";
  // Numbers run from 0 without a gap, since the source starts there and takes a missing number as
  // the end of the round.
  for (std::size_t i = 0; i < photos.size(); ++i) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(photos[i], ec)) return fail("no such photo: " + photos[i].string());
    if (!isJpeg(photos[i])) return fail("not a JPEG photo: " + photos[i].string());
    std::filesystem::copy_file(photos[i], workDir / (stem + std::to_string(i) + ".jpg"),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return fail("cannot copy " + photos[i].string() + ": " + ec.message());
  }
  // multifilesrc counts through the slides at one a slide-time; the decoded picture is framed with borders
  // at the camera's size and repeated at the camera's rate, and identity paces it by the clock, as a live
  // camera would be.
  const long millis = std::lround(secondsEach * 1000.0);
  const std::string size = "width=640,height=480";
  const std::string rate = "framerate=" + std::to_string(fps) + "/1";
  camera::fakes::FakeCamera camera;
  camera.serial = std::move(serial);
  camera.name = std::move(name);
  camera.source = "multifilesrc location=" + quoted((workDir / (stem + "%d.jpg")).string()) +
                  " loop=true caps=image/jpeg,framerate=1000/" + std::to_string(millis) +
                  " ! jpegdec idct-method=" + std::string(camera::kJpegIdctMethod) +
                  " ! videoconvert ! videoscale add-borders=true"
                  " ! capsfilter caps=video/x-raw,format=YUY2,pixel-aspect-ratio=1/1," +
                  size + " ! videorate ! capsfilter caps=video/x-raw," + rate + " ! identity sync=true";
  camera.caps = "video/x-raw,format=YUY2," + size + "," + rate;
  return camera;
}

}  // namespace gestly::demo
