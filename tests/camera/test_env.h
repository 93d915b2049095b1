// Reading back the lines the program logged (into the test binary's private home).
#pragma once

#include <string>
#include <vector>

namespace gestly::camera::testing {

// Messages of the log file so far, without their time stamps. Waits for pending lines first.
std::vector<std::string> logMessages();
// How many logged messages equal `message`.
int logCount(const std::string& message);

}  // namespace gestly::camera::testing
