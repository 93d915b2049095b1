// Compiled with -mavx512f -mavx2 -ffp-contract=off (see CMakeLists.txt): reached only through
// simdSamplers, after the processor said it runs AVX-512F.
#include <immintrin.h>

#include "handpose/image_sampling_isa.h"
#include "handpose/image_sampling_loop.h"

namespace gestly::handpose::sampling {

namespace {

// Traits for sixteen samples a step. The 512-bit operations keep to AVX-512F, the one 512-bit
// extension the build flags enable, and the 256-bit integer steps in positions need AVX2.
struct Avx512 {
  static constexpr int kLanes = 16;
  using F = __m512;
  using I = __m512i;
  // Masked forms with every lane on throughout: GCC 12's plain forms of many AVX-512 intrinsics start
  // from an undefined vector and trip -Wuninitialized (https://gcc.gnu.org/bugzilla/show_bug.cgi?id=105593).
  static constexpr __mmask16 kAll = 0xFFFF;
  // One bit per 64-bit lane: it serves the double operations and also the inserts below, which
  // count in 64-bit lanes even when they move floats or int32s.
  static constexpr __mmask8 kAllDoubles = 0xFF;
  static F add(F a, F b) { return _mm512_add_ps(a, b); }
  static F sub(F a, F b) { return _mm512_sub_ps(a, b); }
  static F mul(F a, F b) { return _mm512_mul_ps(a, b); }
  static F splat(float x) { return _mm512_set1_ps(x); }
  static F loadFloats(const float* p) { return _mm512_loadu_ps(p); }
  static I loadInts(const std::int32_t* p) { return _mm512_loadu_si512(p); }

  // The conversion to float is signed, but each value is 0 to 255 by then, so it is exact. At
  // shift 24 the zeros shifted in already clear the upper bits.
  template <int shift>
  static F bytes(I v) {
    const I shifted = _mm512_maskz_srli_epi32(kAll, v, shift);
    if constexpr (shift == 24) {
      return _mm512_maskz_cvtepi32_ps(kAll, shifted);
    } else {
      return _mm512_maskz_cvtepi32_ps(kAll, _mm512_and_si512(shifted, _mm512_set1_epi32(0xff)));
    }
  }

  // The index comes before the base here, the reverse of the AVX2 intrinsic. With every mask bit
  // set, none of the zero source vector survives in the result.
  static I gather(const std::uint8_t* base, I at) {
    return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), kAll, at, base, 1);
  }

  static I offsets(I x, I y, std::int32_t stride) {
    return _mm512_add_epi32(_mm512_mullo_epi32(y, _mm512_set1_epi32(stride)),
                            _mm512_add_epi32(x, _mm512_add_epi32(x, x)));
  }

  // Works on two sets of eight doubles, since sixteen do not fit one register. The order matters:
  // clamp, truncate, limit the index, then subtract that limited index.
  static void positions(double start, double step, int u, double maxPos, int maxIndex, I& index,
                        F& fraction) {
    const __m512d first = _mm512_add_pd(_mm512_set1_pd(u), _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7));
    // Lanes 8 to 15. For u = 32 the first half holds 32 to 39 and this one 40 to 47.
    const __m512d second = _mm512_add_pd(first, _mm512_set1_pd(8));
    auto clamped = [&](__m512d lane) {
      const __m512d p = _mm512_add_pd(_mm512_set1_pd(start), _mm512_mul_pd(lane, _mm512_set1_pd(step)));
      // A NaN becomes 0 here: max returns its second operand when either is NaN.
      return _mm512_maskz_min_pd(kAllDoubles, _mm512_maskz_max_pd(kAllDoubles, p, _mm512_setzero_pd()),
                                 _mm512_set1_pd(maxPos));
    };
    const __m512d p0 = clamped(first);
    const __m512d p1 = clamped(second);
    // Each half is finished in 256 bits: GCC 12 builds _mm512_castsi512_si256 from an undefined vector too.
    const __m256i limit = _mm256_set1_epi32(maxIndex);
    // On a frame 640 wide, position 639 truncates to 639 and is limited to 638, so the gather
    // still finds a right-hand neighbour.
    const __m256i i0 = _mm256_min_epi32(_mm512_maskz_cvttpd_epi32(kAllDoubles, p0), limit);
    const __m256i i1 = _mm256_min_epi32(_mm512_maskz_cvttpd_epi32(kAllDoubles, p1), limit);
    // The cast leaves the upper half undefined, and the insert then overwrites all of it with i1.
    index = _mm512_maskz_inserti64x4(kAllDoubles, _mm512_castsi256_si512(i0), i1, 1);
    // Uses i0 after its limit, so a point on the last column gets 639 - 638 = 1 as its weight, the
    // full share of the edge pixel.
    const __m256 f0 =
        _mm512_maskz_cvtpd_ps(kAllDoubles, _mm512_sub_pd(p0, _mm512_maskz_cvtepi32_pd(kAllDoubles, i0)));
    const __m256 f1 =
        _mm512_maskz_cvtpd_ps(kAllDoubles, _mm512_sub_pd(p1, _mm512_maskz_cvtepi32_pd(kAllDoubles, i1)));
    // Inserting eight floats as such would need AVX-512DQ. Viewing them as four doubles lets the
    // AVX-512F insert move the same bits unchanged.
    fraction = _mm512_castpd_ps(_mm512_maskz_insertf64x4(
        kAllDoubles, _mm512_castpd256_pd512(_mm256_castps_pd(f0)), _mm256_castps_pd(f1), 1));
  }

  template <int block>
  static void storeBlock(float* out, F r, F g, F b) {
    // Block 2 covers floats 32 to 47: it starts with B10 (32 / 3 = 10, remainder 2), then R11, and
    // ends with B15.
    const I from =
        _mm512_setr_epi32(interleavedSample(kLanes, block, 0), interleavedSample(kLanes, block, 1),
                          interleavedSample(kLanes, block, 2), interleavedSample(kLanes, block, 3),
                          interleavedSample(kLanes, block, 4), interleavedSample(kLanes, block, 5),
                          interleavedSample(kLanes, block, 6), interleavedSample(kLanes, block, 7),
                          interleavedSample(kLanes, block, 8), interleavedSample(kLanes, block, 9),
                          interleavedSample(kLanes, block, 10), interleavedSample(kLanes, block, 11),
                          interleavedSample(kLanes, block, 12), interleavedSample(kLanes, block, 13),
                          interleavedSample(kLanes, block, 14), interleavedSample(kLanes, block, 15));
    // For block 2 the green mask is 0x4924 and the blue one 0x9249; together with red they cover
    // each of the 16 lanes once.
    constexpr auto green = static_cast<__mmask16>(interleavedMask(kLanes, block, 1));
    constexpr auto blue = static_cast<__mmask16>(interleavedMask(kLanes, block, 2));
    // A set mask bit picks the second vector. The permute takes the index first, unlike the AVX2
    // one.
    const F rg = _mm512_mask_blend_ps(green, _mm512_maskz_permutexvar_ps(kAll, from, r),
                                      _mm512_maskz_permutexvar_ps(kAll, from, g));
    _mm512_storeu_ps(out + block * kLanes,
                     _mm512_mask_blend_ps(blue, rg, _mm512_maskz_permutexvar_ps(kAll, from, b)));
  }

  // Writes all 48 floats whatever the row still needs, so a partial last step has to go through
  // the scratch buffer of forEachStep.
  static void storeRgb(float* out, F r, F g, F b) {
    storeBlock<0>(out, r, g, b);
    storeBlock<1>(out, r, g, b);
    storeBlock<2>(out, r, g, b);
  }
};

}  // namespace

// Holds two function pointers fixed at compile time, so reading the table executes no AVX-512
// instruction.
const Samplers kAvx512Samplers = SamplingLoop<Avx512>::kSamplers;

}  // namespace gestly::handpose::sampling
