/*
 * Declares twice() and passes lower/lower.h on to its includers.
 */
#pragma once

#include "lower/lower.h"

namespace probe::upper {
int twice();
}
