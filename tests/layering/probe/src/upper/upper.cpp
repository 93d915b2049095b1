/*
 * Doubles the lower layer's answer, giving 2 * 42 = 84.
 */
#include "upper/upper.h"

#include "lower/lower.h"

namespace probe::upper {
int twice() {
  return 2 * lower::answer();
}
}  // namespace probe::upper
