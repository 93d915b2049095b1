// Reads back what a test wrote to the log (in the binary's private home).
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "log/log.h"
#include "support.h"

namespace gestly::testing {

// Lines appended to the log since construction.
class LogLines {
 public:
  LogLines() : start_(contents().size()) {}

  std::vector<std::string> added() const {
    log::Log::flush();
    std::istringstream rest(contents().substr(start_));
    std::vector<std::string> lines;
    for (std::string line; std::getline(rest, line);) {
      // Drop the "<time stamp> " prefix.
      const auto space = line.find(' ');
      lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return lines;
  }

 private:
  static std::string contents() {
    log::Log::flush();
    std::error_code ec;
    if (!std::filesystem::exists(log::Log::path(), ec)) return {};
    return readFile(log::Log::path());
  }
  std::size_t start_;
};

}  // namespace gestly::testing
