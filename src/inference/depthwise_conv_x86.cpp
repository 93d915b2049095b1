/*
 * Picks a vector kernel from what the processor reports at run time; FMA is asked for separately
 * because AVX2 support does not imply it.
 */
#include "inference/depthwise_conv_isa.h"

namespace gestly::inference::depthwise {

Kernel simdKernel(Isa isa) {
  switch (isa) {
    case Isa::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma") ? runAvx512 : nullptr;
    case Isa::avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? runAvx2 : nullptr;
    case Isa::portable:
      break;
  }
  return nullptr;
}

}  // namespace gestly::inference::depthwise
