/*
 * Checks which strings pass as a URL, from a table of accepted and refused texts.
 */
#include <gtest/gtest.h>

#include "actions/url_opener.h"

namespace gestly::actions {
namespace {

TEST(IsValidUrl, NeedsASchemeAndUrlCharacters) {
  // A scheme with nothing after its colon passes. A percent sign needs two hex digits behind it,
  // and a second # is refused.
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/a?b=c#d", true},
      {"dictate://start", true},
      {"mailto:someone@example.com", true},
      {"file:///tmp/a%20b", true},
      {"x-custom+v1.2:", true},
      {"https://bücher.example/straße", true},
      {"dictate", false},
      {"example.com/path", false},
      {":nothing", false},
      {"1http://x", false},
      {"ht tp://x", false},
      {"https://exa mple.com", false},
      {"https://x/<b>", false},
      {"https://x/%zz", false},
      {"https://x/%2", false},
      {"https://x/#a#b", false},
      {"https://x/\ty", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(isValidUrl(text), valid) << text;
}

}  // namespace
}  // namespace gestly::actions
