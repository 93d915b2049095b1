// Compiled with -mavx2 -ffp-contract=off (see CMakeLists.txt): reached only through simdSamplers, after the
// processor said it runs AVX2.
#include <immintrin.h>

#include "handpose/image_sampling_isa.h"
#include "handpose/image_sampling_loop.h"

namespace gestly::handpose::sampling {

namespace {

// Traits for eight samples a step. Eight floats or int32s fill one register but only four doubles
// do, so positions works in two halves.
struct Avx2 {
  static constexpr int kLanes = 8;
  using F = __m256;
  using I = __m256i;
  static F add(F a, F b) { return _mm256_add_ps(a, b); }
  static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F splat(float x) { return _mm256_set1_ps(x); }
  static F loadFloats(const float* p) { return _mm256_loadu_ps(p); }
  static I loadInts(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

  // The logical shift brings in zeros, so the top byte needs no mask and does not turn negative.
  // Bytes 10, 20, 30, 40 load as 0x281E140A on this little-endian processor, and bytes<8> gives
  // 0x14, which is 20.
  template <int shift>
  static F bytes(I v) {
    const I shifted = _mm256_srli_epi32(v, shift);
    if constexpr (shift == 24) {
      return _mm256_cvtepi32_ps(shifted);
    } else {
      return _mm256_cvtepi32_ps(_mm256_and_si256(shifted, _mm256_set1_epi32(0xff)));
    }
  }

  // The scale of 1 makes `at` count bytes, so the reads need no alignment. The offsets are signed
  // 32-bit values, hence the limit in fitsGathers.
  static I gather(const std::uint8_t* base, I at) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), at, 1);
  }

  // Tripling x by two additions saves a second multiply. With stride 1920, x = 5 and y = 2 give
  // 3840 + 15 = 3855.
  static I offsets(I x, I y, std::int32_t stride) {
    return _mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(stride)),
                            _mm256_add_epi32(x, _mm256_add_epi32(x, x)));
  }

  // After the clamp no position is negative, so truncation is the same as rounding down. With
  // maxPos 639 and maxIndex 638, 12.75 gives 12 and 0.75, while 639 gives 638 and 1.
  static void positions(double start, double step, int u, double maxPos, int maxIndex, I& index,
                        F& fraction) {
    const __m256d first = _mm256_add_pd(_mm256_set1_pd(u), _mm256_setr_pd(0, 1, 2, 3));
    const __m256d second = _mm256_add_pd(first, _mm256_set1_pd(4));
    auto clamped = [&](__m256d lane) {
      const __m256d p = _mm256_add_pd(_mm256_set1_pd(start), _mm256_mul_pd(lane, _mm256_set1_pd(step)));
      // A NaN becomes 0 here: max returns its second operand when either is NaN.
      return _mm256_min_pd(_mm256_max_pd(p, _mm256_setzero_pd()), _mm256_set1_pd(maxPos));
    };
    const __m256d p0 = clamped(first);
    const __m256d p1 = clamped(second);
    // The high half comes first in this intrinsic, so p1 supplies lanes 4 to 7.
    index = _mm256_min_epi32(_mm256_set_m128i(_mm256_cvttpd_epi32(p1), _mm256_cvttpd_epi32(p0)),
                             _mm256_set1_epi32(maxIndex));
    // The whole part is taken off in double and the rest narrowed afterwards. Near 1900
    // neighbouring floats lie about 0.00012 apart, so narrowing first would lose bits of the
    // weight.
    const __m128 f0 = _mm256_cvtpd_ps(_mm256_sub_pd(p0, _mm256_cvtepi32_pd(_mm256_castsi256_si128(index))));
    const __m128 f1 =
        _mm256_cvtpd_ps(_mm256_sub_pd(p1, _mm256_cvtepi32_pd(_mm256_extracti128_si256(index, 1))));
    fraction = _mm256_set_m128(f1, f0);
  }

  template <int block>
  static void storeBlock(float* out, F r, F g, F b) {
    // Block 1 covers floats 8 to 15, whose samples are 2, 3, 3, 3, 4, 4, 4, 5: it stores B2 R3 G3
    // B3 R4 G4 B4 R5.
    const I from =
        _mm256_setr_epi32(interleavedSample(kLanes, block, 0), interleavedSample(kLanes, block, 1),
                          interleavedSample(kLanes, block, 2), interleavedSample(kLanes, block, 3),
                          interleavedSample(kLanes, block, 4), interleavedSample(kLanes, block, 5),
                          interleavedSample(kLanes, block, 6), interleavedSample(kLanes, block, 7));
    // The blend takes its mask as an immediate, hence constexpr. For block 1 green is lanes 2 and
    // 5, blue lanes 0, 3 and 6; the others keep red.
    constexpr int green = static_cast<int>(interleavedMask(kLanes, block, 1));
    constexpr int blue = static_cast<int>(interleavedMask(kLanes, block, 2));
    const F rg = _mm256_blend_ps(_mm256_permutevar8x32_ps(r, from), _mm256_permutevar8x32_ps(g, from), green);
    _mm256_storeu_ps(out + block * kLanes, _mm256_blend_ps(rg, _mm256_permutevar8x32_ps(b, from), blue));
  }

  static void storeRgb(float* out, F r, F g, F b) {
    storeBlock<0>(out, r, g, b);
    storeBlock<1>(out, r, g, b);
    storeBlock<2>(out, r, g, b);
  }
};

}  // namespace

// The header's extern declaration gives this const external linkage. Its initialiser is constant,
// so no code of this file runs at start-up to fill it.
const Samplers kAvx2Samplers = SamplingLoop<Avx2>::kSamplers;

}  // namespace gestly::handpose::sampling
