#include "lower/part/part.h"
#include "upper/upper.h"

namespace probe::upper {
int twice() {
  return 2 * lower::part::answer();
}
}  // namespace probe::upper
