// Shared by the settings test binaries: reading back what the log holds (in the binary's private home).
#pragma once

#include <string>

#include "log/log.h"
#include "support.h"

namespace gestly::settings::testing {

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
