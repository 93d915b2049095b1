/*
 * Declares the upper layer's function without including the lower header.
 */
#pragma once

namespace probe::upper {
int twice();
}
