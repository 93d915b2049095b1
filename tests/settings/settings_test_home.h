// Shared by the settings test binaries: a private home, config and state folder for the whole binary (set
// before the log or the store's url() first look at them), and reading back what the log holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "log/log.h"
#include "support.h"

namespace gestly::settings::testing {

class PrivateHome : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
  }
  gestly::testing::TempDir home;
};

inline std::string logText() {
  log::Log::flush();
  return gestly::testing::readFile(log::Log::path());
}

inline int countOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace gestly::settings::testing
