// gestly-replay's decoding of a JPEG against ImageMagick's: both must give the same pixels, so that a
// photo replayed reads as it does anywhere else.
#include <gtest/gtest.h>

#include "camera_fakes.h"
#include "frame_source.h"
#include "support.h"

namespace gestly::camera::testing {
namespace {

// jpegdec's default, fast IDCT is up to 3 levels off on this picture; the accurate one matches to the level.
TEST(ReplayDecoding, AJpegDecodesToThePixelsImageMagickGives) {
  gestly::testing::TempDir dir;
  const ReferenceJpeg jpeg = makeReferenceJpeg(dir.path());
  ASSERT_FALSE(jpeg.grey.empty()) << "ImageMagick could not make the picture";
  std::vector<std::uint8_t> pixels;
  int frames = 0;
  const auto failure = replay::decodeFrames(jpeg.file, [&](const replay::Frame& frame) {
    ++frames;
    for (int y = 0; y < frame.image.height; ++y) {
      const auto* row = frame.image.data + static_cast<std::size_t>(y) * frame.image.stride;
      pixels.insert(pixels.end(), row, row + static_cast<std::size_t>(frame.image.width) * 3);
    }
    return true;
  });
  ASSERT_FALSE(failure) << *failure;
  EXPECT_EQ(frames, 1);
  EXPECT_LE(largestDifference(pixels, jpeg.grey), 1);
}

}  // namespace
}  // namespace gestly::camera::testing
