#include "inference/depthwise_conv_isa.h"

namespace gestly::inference::depthwise {

// No vector kernels are built for this processor family: the portable kernel runs.
Kernel simdKernel(Isa) {
  return nullptr;
}

}  // namespace gestly::inference::depthwise
