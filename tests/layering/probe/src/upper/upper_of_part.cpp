/*
 * Doubles the part's answer, 2 * 21 = 42, reaching it through its own header.
 */
#include "upper/upper_of_part.h"

namespace probe::upper {
int twice() {
  return 2 * lower::part::answer();
}
}  // namespace probe::upper
