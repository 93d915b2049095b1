#include "handpose/image_sampling.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace gestly::handpose {
namespace {

struct Image {
  int width, height;
  std::size_t stride;
  std::vector<std::uint8_t> bytes;
  // The view points into `bytes`, so the image must outlive it and `bytes` must not be resized
  // meanwhile.
  recognition::ImageView view() const { return {bytes.data(), width, height, stride}; }
};

// The seed comes from the size, so a failing case repeats with the same pixels. Row padding is
// random too, so a sampler that ignores the stride reads wrong values.
Image randomImage(int width, int height, std::size_t padding = 0) {
  Image image{width, height, static_cast<std::size_t>(width) * 3 + padding, {}};
  image.bytes.resize(image.stride * static_cast<std::size_t>(height));
  std::mt19937 random(static_cast<unsigned>(width * 31 + height));
  for (auto& b : image.bytes) b = static_cast<std::uint8_t>(random() & 0xff);
  return image;
}

// Bilinear sampling written the plain way, pixel centres at whole numbers.
float reference(const Image& image, double x, double y, int channel, bool replicate) {
  // Floor, not truncation: x = -0.5 must give x0 = -1 and ax = 0.5, while a plain cast would give
  // 0 and a negative weight.
  const int x0 = static_cast<int>(std::floor(x));
  const int y0 = static_cast<int>(std::floor(y));
  const double ax = x - x0, ay = y - y0;
  double sum = 0;
  for (int dy = 0; dy < 2; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      int px = x0 + dx, py = y0 + dy;
      if (replicate) {
        px = std::clamp(px, 0, image.width - 1);
        py = std::clamp(py, 0, image.height - 1);
      } else if (px < 0 || py < 0 || px >= image.width || py >= image.height) {
        // A skipped neighbour counts as black, and the other weights are not rescaled: halfway
        // over the edge, a 200 pixel blends to 100.
        continue;
      }
      // The four weights sum to 1; with ax = 0.25 and ay = 0.5, the upper right neighbour gets
      // 0.125.
      const double w = (dx ? ax : 1 - ax) * (dy ? ay : 1 - ay);
      sum += w * image.bytes[static_cast<std::size_t>(py) * image.stride + static_cast<std::size_t>(px) * 3 +
                             static_cast<std::size_t>(channel)];
    }
  }
  return static_cast<float>(sum / 255);
}

TEST(ImageSampling, LetterboxMatchesPlainBilinearSamplingWithBlackPadding) {
  for (const auto& [w, h, size] : std::vector<std::tuple<int, int, int>>{
           {640, 480, 192}, {480, 640, 192}, {37, 23, 16}, {23, 37, 16}, {5, 5, 12}, {1, 1, 4}}) {
    const Image image = randomImage(w, h, 5);
    std::vector<float> tensor(static_cast<std::size_t>(size * size * 3));
    letterboxTensor(image.view(), size, tensor.data());
    const double side = std::max(w, h);
    double worst = 0;
    for (int v = 0; v < size; ++v) {
      for (int u = 0; u < size; ++u) {
        for (int c = 0; c < 3; ++c) {
          const float expected = reference(image, (w - side) / 2 + (u + 0.5) * side / size - 0.5,
                                           (h - side) / 2 + (v + 0.5) * side / size - 0.5, c, false);
          worst = std::max(worst, std::fabs(static_cast<double>(
                                      tensor[static_cast<std::size_t>((v * size + u) * 3 + c)] - expected)));
        }
      }
    }
    EXPECT_LT(worst, 1e-5) << w << "x" << h;
  }
}

TEST(ImageSampling, LetterboxOfAWideFrameLeavesBlackBandsAboveAndBelow) {
  Image image{8, 4, 24, std::vector<std::uint8_t>(8 * 4 * 3, 200)};
  // Starting at -1 exposes values left unwritten, since padding must be set to 0 explicitly.
  std::vector<float> tensor(8 * 8 * 3, -1.0f);
  letterboxTensor(image.view(), 8, tensor.data());
  // Rows 0-1 and 6-7 are padding; at one tensor pixel per frame pixel the centres meet, so nothing blends.
  for (int v = 0; v < 8; ++v) {
    const float expected = (v >= 2 && v < 6) ? 200.0f / 255 : 0.0f;
    EXPECT_NEAR(tensor[static_cast<std::size_t>(v * 8 * 3)], expected, 1e-6) << v;
  }
}

TEST(ImageSampling, CropMatchesPlainBilinearSamplingWithEdgesRepeated) {
  const Image image = randomImage(64, 48, 3);
  const int size = 24;
  // Inside the frame, across its edge, and turned.
  for (const HandRegion& region : {HandRegion{0.5, 0.5, 0.4, 0.5, 0.0}, HandRegion{0.1, 0.9, 0.5, 0.6, 0.4},
                                   HandRegion{0.6, 0.4, 0.3, 0.4, -2.2}}) {
    std::vector<float> tensor(static_cast<std::size_t>(size * size * 3));
    cropTensor(image.view(), region, size, tensor.data());
    const double c = std::cos(region.rotation), s = std::sin(region.rotation);
    const double w = region.width * 64, h = region.height * 48;
    double worst = 0;
    for (int v = 0; v < size; ++v) {
      for (int u = 0; u < size; ++u) {
        const double a = ((u + 0.5) / size - 0.5) * w;
        const double b = ((v + 0.5) / size - 0.5) * h;
        const double x = region.xCenter * 64 + c * a - s * b - 0.5;
        const double y = region.yCenter * 48 + s * a + c * b - 0.5;
        for (int ch = 0; ch < 3; ++ch) {
          const float expected = reference(image, x, y, ch, true);
          worst = std::max(worst, std::fabs(static_cast<double>(
                                      tensor[static_cast<std::size_t>((v * size + u) * 3 + ch)] - expected)));
        }
      }
    }
    EXPECT_LT(worst, 1e-4) << region.rotation;
  }
}

float at(const std::vector<float>& tensor, int size, int u, int v, int channel) {
  return tensor[static_cast<std::size_t>((v * size + u) * 3 + channel)];
}

// The mean of the 2x2 block of pixels whose top-left pixel is (x, y), in tensor units.
float blockMean(const Image& image, int x, int y, int channel) {
  double sum = 0;
  for (int dy = 0; dy < 2; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      sum += image.bytes[static_cast<std::size_t>(y + dy) * image.stride +
                         static_cast<std::size_t>(x + dx) * 3 + static_cast<std::size_t>(channel)];
    }
  }
  return static_cast<float>(sum / 4 / 255);
}

// Halving a picture must give each tensor pixel the mean of the 2x2 block it covers; reading the block's
// first pixel instead (a grid through pixel corners) shifts the picture by half a pixel.
TEST(ImageSampling, HalvingAPictureAveragesEachTwoByTwoBlock) {
  const Image image = randomImage(64, 64);
  const int size = 32;
  std::vector<float> letterboxed(static_cast<std::size_t>(size * size * 3));
  letterboxTensor(image.view(), size, letterboxed.data());
  std::vector<float> upright(letterboxed.size());
  cropTensor(image.view(), HandRegion{0.5, 0.5, 1.0, 1.0, 0.0}, size, upright.data());
  std::vector<float> turned(letterboxed.size());
  cropTensor(image.view(), HandRegion{0.5, 0.5, 1.0, 1.0, std::numbers::pi}, size, turned.data());
  double worst = 0;
  for (int v = 0; v < size; ++v) {
    for (int u = 0; u < size; ++u) {
      for (int c = 0; c < 3; ++c) {
        const double expected = blockMean(image, 2 * u, 2 * v, c);
        // Upside down, tensor pixel (u, v) covers the block mirrored through the centre.
        const double mirrored = blockMean(image, 62 - 2 * u, 62 - 2 * v, c);
        worst = std::max({worst, std::fabs(at(letterboxed, size, u, v, c) - expected),
                          std::fabs(at(upright, size, u, v, c) - expected),
                          std::fabs(at(turned, size, u, v, c) - mirrored)});
      }
    }
  }
  EXPECT_LT(worst, 1e-4);
}

// A frame whose red rises with x and green with y, so a sample's value tells where it was read. Each tensor
// pixel's centre, projected back into the frame the way landmarks are, must be where the crop read it.
TEST(ImageSampling, CropReadsEachTensorPixelWhereItsCentreProjectsBack) {
  constexpr int width = 64, height = 48;
  Image image{width, height, static_cast<std::size_t>(width) * 3, {}};
  image.bytes.resize(image.stride * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.bytes[static_cast<std::size_t>(y) * image.stride + static_cast<std::size_t>(x) * 3] =
          static_cast<std::uint8_t>(4 * x);
      image.bytes[static_cast<std::size_t>(y) * image.stride + static_cast<std::size_t>(x) * 3 + 1] =
          static_cast<std::uint8_t>(5 * y);
    }
  }
  const int size = 16;
  // Square in pixels, as every hand region is, and inside the frame, where bilinear sampling of a ramp is
  // exact.
  for (const HandRegion& region :
       {HandRegion{0.5, 0.5, 0.3, 0.4, 0.0}, HandRegion{0.45, 0.55, 0.375, 0.5, 0.7},
        HandRegion{0.5, 0.5, 0.25, 1.0 / 3, -2.5}}) {
    std::vector<float> tensor(static_cast<std::size_t>(size * size * 3));
    cropTensor(image.view(), region, size, tensor.data());
    double worst = 0;
    for (int v = 0; v < size; ++v) {
      for (int u = 0; u < size; ++u) {
        const Landmark centre = projectFromRegion({(u + 0.5) / size, (v + 0.5) / size}, region);
        const double x = at(tensor, size, u, v, 0) * 255 / 4;
        const double y = at(tensor, size, u, v, 1) * 255 / 5;
        worst = std::max(
            {worst, std::fabs(x - (centre.x * width - 0.5)), std::fabs(y - (centre.y * height - 0.5))});
      }
    }
    EXPECT_LT(worst, 1e-3) << region.rotation;
  }
}

std::vector<SamplingIsa> runnableIsas() {
  std::vector<SamplingIsa> isas;
  for (SamplingIsa isa : kAllSamplingIsas) {
    if (runsSamplingIsa(isa)) isas.push_back(isa);
  }
  return isas;
}

std::vector<float> letterboxed(const Image& image, int size, SamplingIsa isa) {
  std::vector<float> tensor(static_cast<std::size_t>(size * size * 3), -1.0f);
  letterboxTensor(image.view(), size, tensor.data(), isa);
  return tensor;
}

std::vector<float> cropped(const Image& image, const HandRegion& region, int size, SamplingIsa isa) {
  std::vector<float> tensor(static_cast<std::size_t>(size * size * 3), -1.0f);
  cropTensor(image.view(), region, size, tensor.data(), isa);
  return tensor;
}

double worstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  double worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(double{a[i]} - b[i]));
  return worst;
}

struct CropCase {
  int width, height, size;
  HandRegion region;
};

// Frames of every odd shape, sizes that are no multiple of a vector's width, regions inside, across each
// edge, wholly outside, turned, magnified and larger than the frame.
constexpr std::array<CropCase, 14> kCropCases{{
    {640, 480, 224, {0.5, 0.45, 0.5, 0.66, 0.3}},
    {640, 480, 224, {0.5, 0.5, 0.3, 0.4, 0.0}},
    {640, 480, 37, {0.05, 0.5, 0.3, 0.4, 0.0}},
    {640, 480, 224, {0.95, 0.95, 0.4, 0.5, -2.5}},
    {640, 480, 224, {0.5, 0.02, 0.6, 0.8, 1.2}},
    {640, 480, 64, {1.8, -0.7, 0.2, 0.3, 0.9}},
    {640, 480, 224, {0.5, 0.5, 3.0, 4.0, 0.4}},
    {640, 480, 224, {0.3, 0.6, 0.01, 0.0133, -0.7}},
    {640, 480, 224, {0.5, 0.5, 1.0, 1.0, std::numbers::pi / 2}},
    {37, 23, 19, {0.5, 0.5, 0.8, 0.9, 0.2}},
    {2, 2, 9, {0.5, 0.5, 1.5, 1.5, 0.3}},
    {1, 5, 8, {0.5, 0.5, 1.0, 0.5, 0.1}},
    {5, 1, 8, {0.5, 0.5, 0.5, 1.0, -0.1}},
    {480, 640, 224, {0.0, 1.0, 0.7, 0.5, 2.9}},
}};

// The portable code runs too here, whatever this processor has.
TEST(ImageSampling, EveryInstructionSetMatchesPlainBilinearSampling) {
  const Image frame = randomImage(96, 72, 7);
  for (const SamplingIsa isa : runnableIsas()) {
    for (const int size : {24, 29}) {
      const std::vector<float> tensor = letterboxed(frame, size, isa);
      const HandRegion region{0.15, 0.8, 0.6, 0.7, 2.0};
      const std::vector<float> crop = cropped(frame, region, size, isa);
      const double c = std::cos(region.rotation), s = std::sin(region.rotation);
      const double w = region.width * 96, h = region.height * 72, step = 96.0 / size;
      double worst = 0;
      for (int v = 0; v < size; ++v) {
        for (int u = 0; u < size; ++u) {
          const double a = ((u + 0.5) / size - 0.5) * w, b = ((v + 0.5) / size - 0.5) * h;
          for (int ch = 0; ch < 3; ++ch) {
            const float boxed = reference(frame, (u + 0.5) * step - 0.5, (v + 0.5) * step - 12.5, ch, false);
            const float turned = reference(frame, region.xCenter * 96 + c * a - s * b - 0.5,
                                           region.yCenter * 72 + s * a + c * b - 0.5, ch, true);
            worst = std::max({worst, std::fabs(double{at(tensor, size, u, v, ch)} - boxed),
                              std::fabs(double{at(crop, size, u, v, ch)} - turned)});
          }
        }
      }
      EXPECT_LT(worst, 1e-4) << samplingIsaName(isa) << " " << size;
    }
  }
}

// The letterbox reads the same positions and weights on every instruction set and blends them with the
// same float operations, unfused, so it must agree bit for bit. A vector crop computes sample u's position
// as start + u * step where the portable code adds the step u times; the two differ by about 1e-11 pixel,
// which can move a float weight by an ulp or two (a sample's value by some 1e-7, including where a
// position crosses a whole pixel, since bilinear sampling is continuous there).
constexpr double kCropTolerance = 1e-6;

TEST(ImageSampling, VectorSamplingAgreesWithThePortableCode) {
  std::mt19937 random(7);
  std::vector<CropCase> cases(kCropCases.begin(), kCropCases.end());
  std::uniform_real_distribution<double> centre(-0.5, 1.5), side(0.02, 2.0),
      angle(-std::numbers::pi, std::numbers::pi);
  const int sizes[] = {224, 37, 8};
  for (int i = 0; i < 150; ++i) {
    const double width = side(random);
    // Square in pixels, as the tracker's regions are, or not.
    const double height = i % 2 ? width * 640 / 480 : side(random);
    cases.push_back({640, 480, sizes[i % 3], {centre(random), centre(random), width, height, angle(random)}});
  }
  std::map<std::tuple<int, int, std::size_t>, Image> frames;
  for (const SamplingIsa isa : runnableIsas()) {
    if (isa == SamplingIsa::portable) continue;
    for (const auto& [w, h, size] : std::vector<std::tuple<int, int, int>>{{640, 480, 192},
                                                                           {480, 640, 192},
                                                                           {641, 479, 192},
                                                                           {37, 23, 16},
                                                                           {2, 2, 7},
                                                                           {1, 1, 4},
                                                                           {3, 200, 17}}) {
      const Image image = randomImage(w, h, 0);
      EXPECT_EQ(letterboxed(image, size, isa), letterboxed(image, size, SamplingIsa::portable))
          << samplingIsaName(isa) << " " << w << "x" << h << " to " << size;
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const CropCase& crop = cases[i];
      // Every other frame ends at its last pixel's last byte, so a read past it leaves the buffer.
      const std::size_t padding = i % 2 ? 0 : 3;
      auto [image, made] = frames.try_emplace({crop.width, crop.height, padding});
      if (made) image->second = randomImage(crop.width, crop.height, padding);
      const HandRegion& r = crop.region;
      EXPECT_LE(worstDifference(cropped(image->second, r, crop.size, isa),
                                cropped(image->second, r, crop.size, SamplingIsa::portable)),
                kCropTolerance)
          << samplingIsaName(isa) << " " << crop.width << "x" << crop.height << " region " << r.xCenter << ","
          << r.yCenter << " " << r.width << "x" << r.height << " turned " << r.rotation << " to "
          << crop.size;
    }
  }
}

TEST(ImageSampling, TheBestInstructionSetIsOneThisProcessorRuns) {
  EXPECT_TRUE(runsSamplingIsa(SamplingIsa::portable));
  EXPECT_TRUE(runsSamplingIsa(bestSamplingIsa())) << samplingIsaName(bestSamplingIsa());
}

TEST(ImageSampling, UsableImagesNeedPixelsASizeAndRowsWideEnough) {
  std::uint8_t pixel[3] = {};
  EXPECT_TRUE(isUsable({pixel, 1, 1, 3}));
  EXPECT_FALSE(isUsable({nullptr, 1, 1, 3}));
  EXPECT_FALSE(isUsable({pixel, 0, 1, 3}));
  EXPECT_FALSE(isUsable({pixel, 1, 0, 3}));
  EXPECT_FALSE(isUsable({pixel, 1, 1, 2}));
  // The stride fits 65536 pixels exactly, so it is the width itself that gets refused.
  EXPECT_FALSE(isUsable({pixel, 1 << 16, 1, std::size_t{3} << 16}));
}

}  // namespace
}  // namespace gestly::handpose
