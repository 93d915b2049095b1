// The still-scene gate's threshold against real photographs: how much camera noise and flicker move the
// thumbnail of an unchanged scene, and how much a hand coming into the scene moves it. The figures are
// printed; the threshold must lie between them. Also the thumbnail's own edge cases.
#include "camera/still_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "photos.h"

namespace gestly::camera {
namespace {

using gestly::testing::kOpenCvPhotos;
using gestly::testing::loadPhoto;
using gestly::testing::Photo;

constexpr int kW = 640;
constexpr int kH = 480;

// Scenes without hands: rooms, streets, objects and faces.
const std::vector<std::string> kScenes{"building.jpg",
                                       "orange.jpg",
                                       "apple.jpg",
                                       "coins.jpg",
                                       "graf.png",
                                       "Background_Subtraction_Tutorial_frame.jpg",
                                       "VideoDemo_RGB_PETS2006.jpg",
                                       "HDRtoneMapping_memorialSample.jpg",
                                       "Canny_Detector_Tutorial_Original_Image.jpg",
                                       "Hough_Lines_Tutorial_Original_Image.jpg",
                                       "Remap_Tutorial_Original_Image.jpg",
                                       "Threshold_Tutorial_Original_Image.jpg",
                                       "Pyramids_Tutorial_Original_Image.jpg",
                                       "Warp_Affine_Tutorial_Original_Image.jpg",
                                       "Morphology_2_Tutorial_Original_Image.jpg",
                                       "Histogram_Equalization_Original_Image.jpg",
                                       "Corner_Subpixels_Original_Image.jpg",
                                       "Laplace_Operator_Tutorial_Original_Image.jpg"};
// Photos of an open hand; the middle of each is the hand.
const std::vector<std::string> kHands{"Back_Projection_Theory0.jpg", "Back_Projection_Theory2.jpg",
                                      "Back_Projection1_Source_Image.jpg", "handSrc.jpg", "handDst.jpg"};

// A camera's frames of a scene: `light` scales it (a dim room), each frame gets its own brightness flicker
// and Gaussian noise of `sigma` grey levels per channel, and is clipped to 0-255 as a camera clips.
class Camera {
 public:
  Camera() {
    std::normal_distribution<double> draw(0.0, 1.0);
    noise_.resize(static_cast<std::size_t>(kW * kH * 3) * 2);
    for (float& n : noise_) n = static_cast<float>(draw(random_));
  }

  Photo frame(const Photo& scene, double light, double sigma, double flicker) {
    const double gain = light * std::uniform_real_distribution<double>(1 - flicker, 1 + flicker)(random_);
    const std::size_t start = std::uniform_int_distribution<std::size_t>(0, scene.pixels.size())(random_);
    Photo out = scene;
    const std::uint8_t* in = scene.pixels.data();
    const float* noise = noise_.data() + start;
    std::uint8_t* pixel = out.pixels.data();
    const auto g = static_cast<float>(gain);
    const auto s = static_cast<float>(sigma);
    for (std::size_t i = 0, n = out.pixels.size(); i < n; ++i) {
      const float v = static_cast<float>(in[i]) * g + s * noise[i];
      pixel[i] = static_cast<std::uint8_t>(v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v);
    }
    return out;
  }

 private:
  std::mt19937 random_{11};
  std::vector<float> noise_;
};

StillScene::Thumbnail thumbnail(const Photo& photo) {
  StillScene::Thumbnail t{};
  StillScene::shrink(photo.view(), t);
  return t;
}

Photo pasted(Photo scene, const Photo& hand, int left, int top) {
  for (int y = 0; y < hand.height; ++y) {
    for (int x = 0; x < hand.width; ++x) {
      const int sx = left + x;
      const int sy = top + y;
      if (sx < 0 || sy < 0 || sx >= scene.width || sy >= scene.height) continue;
      for (int c = 0; c < 3; ++c) {
        scene.pixels[static_cast<std::size_t>((sy * scene.width + sx) * 3 + c)] =
            hand.pixels[static_cast<std::size_t>((y * hand.width + x) * 3 + c)];
      }
    }
  }
  return scene;
}

struct Lighting {
  const char* name;
  double light;    // scales the scene
  double sigma;    // noise per channel, grey levels
  double flicker;  // brightness varies by up to this fraction from frame to frame
};
// Daylight, an office, and a dim room where a webcam's noise and flicker are at their worst.
const Lighting kLightings[] = {
    {"bright", 1.0, 3.0, 0.02}, {"office", 0.8, 6.0, 0.04}, {"dim", 0.35, 12.0, 0.1}};

TEST(StillScenePhotos, TheThresholdLiesBetweenCameraNoiseAndAHandComingIn) {
  std::vector<Photo> scenes;
  for (const auto& name : kScenes) {
    auto photo =
        loadPhoto(kOpenCvPhotos / name, {"-resize", std::to_string(kW) + "x" + std::to_string(kH) + "!"});
    ASSERT_TRUE(photo) << name;
    scenes.push_back(std::move(*photo));
  }
  std::vector<Photo> hands;
  for (const auto& name : kHands) {
    for (const int height : {60, 120}) {
      auto photo = loadPhoto(kOpenCvPhotos / name, {"-gravity", "center", "-crop", "60%x70%+0+0", "+repage",
                                                    "-resize", "x" + std::to_string(height)});
      ASSERT_TRUE(photo) << name;
      hands.push_back(std::move(*photo));
    }
  }

  Camera camera;
  for (const Lighting& lighting : kLightings) {
    const auto shoot = [&](const Photo& scene) {
      return thumbnail(camera.frame(scene, lighting.light, lighting.sigma, lighting.flicker));
    };
    float noise = 0;
    std::vector<float> changes;
    for (const Photo& scene : scenes) {
      const auto before = shoot(scene);
      for (int i = 0; i < 6; ++i) noise = std::max(noise, StillScene::difference(before, shoot(scene)));
      for (const Photo& hand : hands) {
        const int w = hand.width;
        const int h = hand.height;
        // At the left, right and bottom edges, in a corner and in the middle.
        const std::pair<int, int> places[] = {{0, (kH - h) / 2},
                                              {kW - w, (kH - h) / 2},
                                              {(kW - w) / 2, kH - h},
                                              {0, 0},
                                              {(kW - w) / 2, (kH - h) / 2}};
        for (const auto& [left, top] : places) {
          changes.push_back(StillScene::difference(before, shoot(pasted(scene, hand, left, top))));
        }
      }
    }
    std::sort(changes.begin(), changes.end());
    std::printf(
        "still scene, %s: noise at most %.1f; a hand coming in at least %.1f, 1st percentile %.1f, "
        "median %.1f (%zu placements); threshold %.1f\n",
        lighting.name, static_cast<double>(noise), static_cast<double>(changes.front()),
        static_cast<double>(changes[changes.size() / 100]), static_cast<double>(changes[changes.size() / 2]),
        changes.size(), static_cast<double>(StillScene::kThreshold));
    EXPECT_LT(noise, StillScene::kThreshold) << lighting.name;
    EXPECT_GT(changes.front(), StillScene::kThreshold) << lighting.name;
  }
}

TEST(StillSceneThumbnail, TinyAndOddPicturesGiveEveryCellAValue) {
  for (const auto& [w, h] :
       std::vector<std::pair<int, int>>{{1, 1}, {7, 5}, {33, 25}, {640, 480}, {641, 3}}) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h * 3), 90);
    StillScene::Thumbnail t{};
    StillScene::shrink({pixels.data(), w, h, static_cast<std::size_t>(w) * 3}, t);
    for (float v : t) EXPECT_NEAR(v, 90.0f, 1.0f) << w << "x" << h;
  }
}

TEST(StillSceneThumbnail, AClockGoingBackOrAnUnusablePictureNeverReusesTheLastAnswer) {
  std::vector<std::uint8_t> pixels(64 * 48 * 3, 100);
  const recognition::ImageView image{pixels.data(), 64, 48, 64 * 3};
  StillScene scene;
  ASSERT_TRUE(scene.sample(image));
  EXPECT_FALSE(scene.matches(10.0));  // nothing remembered yet
  scene.remember(10.0);
  EXPECT_TRUE(scene.matches(10.0));
  EXPECT_TRUE(scene.matches(10.0 + StillScene::kRefreshInterval - 0.01));
  EXPECT_FALSE(scene.matches(10.0 + StillScene::kRefreshInterval));
  EXPECT_FALSE(scene.matches(9.0));
  EXPECT_FALSE(scene.sample({nullptr, 64, 48, 64 * 3}));
  EXPECT_FALSE(scene.matches(10.5));
  ASSERT_TRUE(scene.sample(image));
  scene.forget();
  EXPECT_FALSE(scene.matches(10.5));
}

}  // namespace
}  // namespace gestly::camera
