/*
 * Adds one result from each layer, so it includes both headers directly.
 */
#include "lower/lower.h"
#include "upper/upper.h"

namespace probe::top {
int sum() {
  return upper::twice() + lower::answer();
}
}  // namespace probe::top
