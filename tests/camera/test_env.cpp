/*
 * Reads the program's log back for tests: pending lines are flushed to the file first, then each
 * line is cut after its first space, and counting compares whole messages with what remains.
 */
#include "test_env.h"

#include <algorithm>
#include <sstream>

#include "log/log.h"
#include "support.h"

namespace gestly::camera::testing {

std::vector<std::string> logMessages() {
  log::Log::flush();
  std::vector<std::string> messages;
  std::istringstream text(gestly::testing::readFile(log::Log::path()));
  for (std::string line; std::getline(text, line);) {
    // A line without a space is kept whole.
    const auto space = line.find(' ');
    messages.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return messages;
}

int logCount(const std::string& message) {
  const auto messages = logMessages();
  return static_cast<int>(std::ranges::count(messages, message));
}

}  // namespace gestly::camera::testing
