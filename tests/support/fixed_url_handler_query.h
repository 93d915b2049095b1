// A URL handler query with a fixed answer, for the tests of the store and of what is built on it. Counts
// the questions it was asked.
#pragma once

#include <string>
#include <string_view>

#include "settings/settings_store.h"

namespace gestly::settings {

class FixedUrlHandlerQuery : public UrlHandlerQuery {
 public:
  explicit FixedUrlHandlerQuery(bool answer) : answer_(answer) {}
  bool canOpen(std::string_view url) override {
    ++asked;
    lastURL = url;
    return answer_;
  }
  int asked = 0;
  std::string lastURL;

 private:
  bool answer_;
};

}  // namespace gestly::settings
