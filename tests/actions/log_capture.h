// Points the log at a private folder for the whole test binary and reads back what a test wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "log/log.h"
#include "support.h"

namespace gestly::testing {

// Registered before any test runs, so the log's path (fixed on first use) is inside the temporary folder.
class PrivateHomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Removed with the environment, when the test framework ends at exit; the log only ever holds an open
    // descriptor to its file, so a line written after that is lost, not an error.
    home_ = std::make_unique<TempDir>();
    setenv("HOME", home_->path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_->path() / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home_->path() / "state").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_->path() / "data").c_str(), 1);
  }

 private:
  std::unique_ptr<TempDir> home_;
};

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
