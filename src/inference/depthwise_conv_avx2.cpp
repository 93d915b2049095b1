// Compiled with -mavx2 -mfma (see CMakeLists.txt): reached only through simdKernel, after the processor
// said it runs AVX2 and FMA.
#include <immintrin.h>

#include "inference/depthwise_conv_isa.h"
#include "inference/depthwise_conv_loop.h"

namespace gestly::inference::depthwise {

namespace {

// Supplies the 8-lane vector type and operations from which DepthwiseLoop builds the AVX2 kernel.
struct Avx2 {
  static constexpr int kLanes = 8;
  static constexpr int kBlockChannels = 2;
  // Four pixels times two channel vectors keep eight accumulators in flight; with the two input
  // vectors they still fit the sixteen vector registers AVX2 has.
  static constexpr int kBlockPixels = 4;
  using Vec = __m256;
  using Mask = __m256i;
  static Vec load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, Vec a) { _mm256_storeu_ps(p, a); }
  static Vec fma(Vec a, Vec b, Vec c) { return _mm256_fmadd_ps(a, b, c); }
  static Vec clamp(Vec a, Vec lo, Vec hi) { return _mm256_min_ps(_mm256_max_ps(a, lo), hi); }
  static Vec splat(float x) { return _mm256_set1_ps(x); }
  static Vec zero() { return _mm256_setzero_ps(); }
  // Lane i is on when n > i, so n = 3 sets lanes 0 to 2 to all ones; maskload and maskstore look
  // at each lane's top bit.
  static Mask mask(int n) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  }
  static Vec loadMasked(const float* p, Mask m) { return _mm256_maskload_ps(p, m); }
  // With 19 channels the last tile covers 3; a full store there would overwrite the next pixel's
  // first five channels.
  static void storeMasked(float* p, Vec a, Mask m) { _mm256_maskstore_ps(p, m, a); }
};

}  // namespace

void runAvx2(const Geometry& g, const float* input, const float* weights, const float* bias, float* output) {
  DepthwiseLoop<Avx2>(g, input, weights, bias, output).run();
}

}  // namespace gestly::inference::depthwise
