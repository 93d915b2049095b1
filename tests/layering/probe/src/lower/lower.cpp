#include "lower/lower.h"

namespace probe::lower {
int answer() {
  return 42;
}
}  // namespace probe::lower
