/*
 * Declares the fixed-answer function on which the upper layer builds.
 */
#pragma once

namespace probe::lower {
int answer();
}
