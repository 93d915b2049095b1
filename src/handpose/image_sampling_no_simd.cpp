#include "handpose/image_sampling_isa.h"

namespace gestly::handpose::sampling {

// No vector kernels are built for this processor family: the portable sampling runs.
const Samplers* simdSamplers(SamplingIsa) {
  return nullptr;
}

}  // namespace gestly::handpose::sampling
