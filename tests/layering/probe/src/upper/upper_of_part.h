/*
 * Declares twice() and brings in the part header its definition needs.
 */
#pragma once

#include "lower/part/part.h"

namespace probe::upper {
int twice();
}
