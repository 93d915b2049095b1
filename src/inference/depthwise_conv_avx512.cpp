// Compiled with -mavx512f -mavx2 -mfma (see CMakeLists.txt): reached only through simdKernel, after the
// processor said it runs AVX-512F.
#include <immintrin.h>

#include "inference/depthwise_conv_isa.h"
#include "inference/depthwise_conv_loop.h"

namespace gestly::inference::depthwise {

namespace {

struct Avx512 {
  static constexpr int kLanes = 16;
  static constexpr int kBlockChannels = 2;
  static constexpr int kBlockPixels = 8;
  using Vec = __m512;
  using Mask = __mmask16;
  static Vec load(const float* p) { return _mm512_loadu_ps(p); }
  static void store(float* p, Vec a) { _mm512_storeu_ps(p, a); }
  static Vec fma(Vec a, Vec b, Vec c) { return _mm512_fmadd_ps(a, b, c); }
  // The zero-masking forms with every lane on: GCC 12's plain _mm512_min_ps/_mm512_max_ps start from
  // _mm512_undefined_ps and trip -Wuninitialized (https://gcc.gnu.org/bugzilla/show_bug.cgi?id=105593).
  static Vec clamp(Vec a, Vec lo, Vec hi) {
    constexpr Mask all = 0xFFFF;
    return _mm512_maskz_min_ps(all, _mm512_maskz_max_ps(all, a, lo), hi);
  }
  static Vec splat(float x) { return _mm512_set1_ps(x); }
  static Vec zero() { return _mm512_setzero_ps(); }
  static Mask mask(int n) { return static_cast<Mask>((1u << n) - 1u); }
  static Vec loadMasked(const float* p, Mask m) { return _mm512_maskz_loadu_ps(m, p); }
  static void storeMasked(float* p, Vec a, Mask m) { _mm512_mask_storeu_ps(p, m, a); }
};

}  // namespace

void runAvx512(const Geometry& g, const float* input, const float* weights, const float* bias,
               float* output) {
  DepthwiseLoop<Avx512>(g, input, weights, bias, output).run();
}

}  // namespace gestly::inference::depthwise
