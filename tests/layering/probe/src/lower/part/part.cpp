/*
 * Supplies a fixed 21, which upper::twice() doubles to 42.
 */
#include "lower/part/part.h"

namespace probe::lower::part {
int answer() {
  return 21;
}
}  // namespace probe::lower::part
