/*
 * Asks the processor which vector kernels it can run; null leaves the caller on the portable
 * sampling.
 */
#include "handpose/image_sampling_isa.h"

namespace gestly::handpose::sampling {

const Samplers* simdSamplers(SamplingIsa isa) {
  switch (isa) {
    case SamplingIsa::avx512:
      // Both are checked because the AVX-512 kernels also use AVX2 instructions.
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2") ? &kAvx512Samplers : nullptr;
    case SamplingIsa::avx2:
      return __builtin_cpu_supports("avx2") ? &kAvx2Samplers : nullptr;
    case SamplingIsa::portable:
      break;
  }
  return nullptr;
}

}  // namespace gestly::handpose::sampling
