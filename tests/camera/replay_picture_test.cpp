// gestly-replay's own PNG and JPEG readers held to the GStreamer pipeline they replace for pictures: the
// same pixels on every opencv-doc photo and on pictures of every PNG and JPEG layout, and a fault for
// damage the structural check cannot see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame_source.h"
#include "handpose/photos.h"
#include "picture_check.h"
#include "picture_reader.h"
#include "png_bytes.h"
#include "support.h"

namespace gestly::replay {
namespace {

using gestly::camera::testing::crc32;
using gestly::camera::testing::putBigEndian;
using gestly::camera::testing::readBigEndian;
using gestly::testing::readFile;
using gestly::testing::writeFile;

struct Decoded {
  int width = 0;
  int height = 0;
  int frames = 0;
  std::vector<std::uint8_t> rgb;
  std::optional<std::string> failure;
};

Decoded decode(const std::filesystem::path& file, PictureDecoder decoder) {
  Decoded out;
  out.failure = decodeFrames(
      file,
      [&](const Frame& frame) {
        ++out.frames;
        out.width = frame.image.width;
        out.height = frame.image.height;
        out.rgb.clear();
        for (int y = 0; y < frame.image.height; ++y) {
          const auto* row = frame.image.data + static_cast<std::size_t>(y) * frame.image.stride;
          out.rgb.insert(out.rgb.end(), row, row + static_cast<std::size_t>(frame.image.width) * 3);
        }
        return true;
      },
      decoder);
  return out;
}

struct Difference {
  int largest = 0;
  double mean = 0;  // per sample
};

Difference difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return {256, 256};
  Difference d;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int x = std::abs(a[i] - b[i]);
    d.largest = std::max(d.largest, x);
    sum += static_cast<std::uint64_t>(x);
  }
  d.mean = static_cast<double>(sum) / static_cast<double>(a.size());
  return d;
}

using Layouts = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Each layout (a file name and ImageMagick's options) made from one photo in `dir`. A name may carry
// ImageMagick's format prefix ("PNG8:"), which stays off the path returned.
std::vector<std::filesystem::path> makeLayouts(const std::filesystem::path& dir, const Layouts& layouts) {
  std::vector<std::filesystem::path> files;
  for (const auto& [name, options] : layouts) {
    const auto colon = name.find(':');
    const auto file = dir / (colon == std::string::npos ? name : name.substr(colon + 1));
    std::vector<std::string> argv{"convert", (gestly::testing::kOpenCvPhotos / "handSrc.jpg").string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(colon == std::string::npos ? file.string() : name.substr(0, colon + 1) + file.string());
    EXPECT_EQ(gestly::testing::runProgram(argv), 0) << name;
    files.push_back(file);
  }
  return files;
}

// Every layout a PNG can have.
Layouts pngLayouts() {
  return {
      {"rgb16.png", {"-depth", "16"}},
      {"grey16.png", {"-colorspace", "gray", "-depth", "16"}},
      {"grey1.png", {"-colorspace", "gray", "-monochrome", "-define", "png:bit-depth=1"}},
      {"grey4.png", {"-define", "png:bit-depth=4", "-define", "png:color-type=0", "-colorspace", "gray"}},
      {"greyalpha.png", {"-colorspace", "gray", "-alpha", "set", "-channel", "A", "-fx", "i/w"}},
      {"rgba16.png", {"-alpha", "set", "-channel", "A", "-fx", "j/h", "-depth", "16"}},
      {"PNG8:palette-trns.png", {"-alpha", "set", "-channel", "A", "-fx", "i<w/2"}},
      {"rgb-trns.png",
       {"-fill", "black", "-draw", "rectangle 0,0 50,50", "-transparent", "black", "-define",
        "png:color-type=2"}},
      {"interlaced.png", {"-interlace", "PNG"}},
  };
}

// The chroma samplings, an odd size, grey and progressive JPEGs.
Layouts jpegLayouts() {
  return {
      {"s444.jpg", {"-sampling-factor", "1x1", "-quality", "95"}},
      {"s422.jpg", {"-sampling-factor", "2x1", "-quality", "90"}},
      {"s420.jpg", {"-sampling-factor", "2x2", "-quality", "75"}},
      {"s411.jpg", {"-sampling-factor", "4x1", "-quality", "75"}},
      {"odd-size.jpg", {"-crop", "333x177+5+3", "-sampling-factor", "2x2"}},
      {"grey.jpg", {"-colorspace", "gray"}},
      {"progressive.jpg", {"-interlace", "JPEG"}},
  };
}

// What the reader and the pipeline give for one file; absent when the pipeline cannot decode it, which
// says nothing about the reader.
std::optional<Difference> againstPipeline(const std::filesystem::path& file) {
  const auto direct = decode(file, PictureDecoder::direct);
  const auto pipeline = decode(file, PictureDecoder::pipeline);
  if (pipeline.failure) return std::nullopt;
  EXPECT_FALSE(direct.failure) << *direct.failure;
  EXPECT_EQ(direct.frames, 1) << file;
  EXPECT_EQ(direct.width, pipeline.width) << file;
  EXPECT_EQ(direct.height, pipeline.height) << file;
  return difference(direct.rgb, pipeline.rgb);
}

// libjpeg's own decoding of `file` (accurate IDCT, smooth chroma upsampling), through ImageMagick.
std::vector<std::uint8_t> libjpegRgb(const std::filesystem::path& file) {
  gestly::testing::TempDir dir;
  const auto raw = dir / "picture.rgb";
  EXPECT_EQ(gestly::testing::runProgram({"convert", "-define", "jpeg:dct-method=islow", file.string(),
                                         "-depth", "8", "rgb:" + raw.string()}),
            0)
      << file;
  const auto bytes = readFile(raw);
  return {bytes.begin(), bytes.end()};
}

std::vector<std::filesystem::path> photos(const std::string& extension) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(gestly::testing::kOpenCvPhotos)) {
    if (entry.path().extension() == extension) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ReplayPictures, APngDecodesToThePipelinesPixelsExactly) {
  gestly::testing::TempDir dir;
  auto files = photos(".png");
  ASSERT_GT(files.size(), 300U);
  const auto layouts = makeLayouts(dir.path(), pngLayouts());
  files.insert(files.end(), layouts.begin(), layouts.end());
  for (const auto& file : files) {
    // videoconvert dithers 16-bit grey down to 8 bits where it cuts 16-bit colour to the high byte; the
    // reader cuts both, one level off at most.
    const int tolerance = file.filename() == "grey16.png" ? 1 : 0;
    const auto d = againstPipeline(file);
    EXPECT_TRUE(d) << file;
    if (d) {
      EXPECT_LE(d->largest, tolerance) << file;
    }
  }
}

// The pipeline is no yardstick for colour JPEGs: videoconvert turns jpegdec's YCbCr into RGB about a level
// off libjpeg's own conversion on photos (1.06 levels on average over the opencv-doc JPEGs, at most 28 on
// a palm photo) and far off on saturated colours (the pure blue of a drawing comes out brown). The reader
// gives libjpeg's own pixels, as any other program decoding the photo does; a grey JPEG, where no colour
// conversion happens, matches the pipeline exactly.
TEST(ReplayPictures, AJpegDecodesToLibjpegsOwnPixels) {
  gestly::testing::TempDir dir;
  auto files = photos(".jpg");
  ASSERT_GT(files.size(), 400U);
  const auto layouts = makeLayouts(dir.path(), jpegLayouts());
  files.insert(files.end(), layouts.begin(), layouts.end());
  for (const auto& file : files) {
    const auto direct = decode(file, PictureDecoder::direct);
    ASSERT_FALSE(direct.failure) << *direct.failure;
    EXPECT_EQ(difference(direct.rgb, libjpegRgb(file)).largest, 0) << file;
  }
  const auto grey = againstPipeline(dir / "grey.jpg");
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->largest, 0);
  for (const char* palm :
       {"Back_Projection_Theory0.jpg", "handSrc.jpg", "Back_Projection1_Source_Image.jpg"}) {
    const auto d = againstPipeline(gestly::testing::kOpenCvPhotos / palm);
    ASSERT_TRUE(d) << palm;
    EXPECT_LE(d->mean, 1.5) << palm;
  }
}

// Damage the structural check cannot see: compressed data that does not decompress under a valid checksum,
// and a scan that ends at the end-of-image marker half way through its picture.
TEST(ReplayPictures, DamageInsideTheCompressedDataIsAFaultNamingTheFile) {
  gestly::testing::TempDir dir;
  auto png = readFile("/usr/share/doc/opencv-doc/examples/shape/data/shape_sample/1.png");
  const auto idat = png.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  const std::uint32_t length = readBigEndian(png, idat - 4);
  for (std::size_t i = idat + 8; i < idat + 4 + length / 2; ++i) png[i] = static_cast<char>(0xA5 ^ (i * 31U));
  putBigEndian(png, idat + 4 + length, crc32(std::string_view(png).substr(idat, 4 + length)));
  const auto jpeg =
      readFile("/usr/share/doc/opencv-doc/examples/data/Blender_Suzanne1.jpg").substr(0, 3000) + "\xFF\xD9";
  struct Case {
    std::string name;
    std::string bytes;
  };
  for (const auto& c : {Case{"garbled.png", png}, Case{"ends-early.jpg", jpeg}}) {
    writeFile(dir / c.name, c.bytes);
    ASSERT_FALSE(checkPicture(dir / c.name, 8192).fault) << c.name << " must pass the structural check";
    const auto decoded = decode(dir / c.name, PictureDecoder::direct);
    ASSERT_TRUE(decoded.failure) << c.name;
    EXPECT_EQ(
        decoded.failure->rfind("cannot decode " + (dir / c.name).string() + ": the picture is damaged: ", 0),
        0U)
        << *decoded.failure;
    EXPECT_EQ(decoded.frames, 0) << c.name;
  }
}

TEST(ReplayPictures, TheReadersRefuseASideBeyondTheirLimit) {
  const std::vector<std::pair<std::filesystem::path, Picture (*)(std::FILE*, int)>> cases{
      {"/usr/share/doc/opencv-doc/examples/shape/data/shape_sample/1.png", readPng},
      {gestly::testing::kOpenCvPhotos / "Back_Projection_Theory0.jpg", readJpeg},
  };
  for (const auto& [file, read] : cases) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(file.c_str(), "rb"), std::fclose);
    ASSERT_TRUE(stream) << file;
    const auto picture = read(stream.get(), 199);
    EXPECT_EQ(picture.fault.value_or(""),
              std::string(file.extension() == ".png" ? "the picture is 256x256" : "the picture is 200x200") +
                  ", more than 199 pixels on a side");
    EXPECT_TRUE(picture.rgb.empty());
  }
}

}  // namespace
}  // namespace gestly::replay
