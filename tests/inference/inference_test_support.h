// Shared by the inference tests: where the models are, a deterministic test image, and the error measure
// the tolerances are stated in.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <vector>

namespace gestly::inference::testing {

// Empirical tolerance of one operator: float accumulation (XNNPACK, our kernels) against double in the
// reference, relative to each output's largest magnitude; the largest measured on the op cases is about
// 1e-6.
inline constexpr double kOpTolerance = 1e-5;

inline std::filesystem::path modelsDir() {
  const char* dir = std::getenv("GESTLY_MODELS_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::path("build-deps/models");
}

// A smooth deterministic NHWC picture in [0,1]: gradients and a few rings, the same everywhere this
// project builds it (the golden script computes the same formula).
inline void fillTestImage(std::span<float> data, const std::vector<int>& shape) {
  const int h = shape[1], w = shape[2], c = shape[3];
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < c; ++k) {
        const double u = double(x) / w, v = double(y) / h;
        const double ring = 0.5 + 0.5 * std::sin(12.0 * std::hypot(u - 0.5, v - 0.45) + k);
        const double value = 0.25 * u + 0.25 * v + 0.5 * ring;
        data[(std::size_t(y) * w + x) * c + k] = static_cast<float>(value);
      }
}

// Deterministic pseudo-random values in [lo, hi).
class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed ? seed : 1) {}
  float next(float lo = -1.0f, float hi = 1.0f) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return lo + (hi - lo) * static_cast<float>(state_ >> 8) / 16777216.0f;
  }
  std::vector<float> values(std::size_t n, float lo = -1.0f, float hi = 1.0f) {
    std::vector<float> v(n);
    for (float& x : v) x = next(lo, hi);
    return v;
  }

 private:
  std::uint32_t state_;
};

// Largest absolute difference divided by the largest magnitude of the expected values (at least 1e-3 so
// outputs near zero do not turn noise into a large ratio).
inline double relativeError(std::span<const float> actual, std::span<const float> expected) {
  if (actual.size() != expected.size()) return INFINITY;
  double diff = 0.0, scale = 1e-3;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (!std::isfinite(actual[i]) || !std::isfinite(expected[i])) return INFINITY;
    diff = std::max(diff, std::abs(double(actual[i]) - expected[i]));
    scale = std::max(scale, std::abs(double(expected[i])));
  }
  return diff / scale;
}

}  // namespace gestly::inference::testing
