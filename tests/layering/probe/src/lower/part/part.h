/*
 * Declares the number that upper::twice() builds on.
 */
#pragma once

namespace probe::lower::part {
int answer();
}
