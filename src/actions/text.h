// Unicode text helpers the actions need without a Unicode library: trimming as the user sees blanks,
// lossy UTF-8 decoding of a child's standard error, and cutting text to its last user-perceived
// characters for the log.
//
// Pure functions on UTF-8 strings; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gestly::actions {

// Drops Unicode white space and line breaks (space separators, tab, U+000A..U+000D, U+0085, U+2028,
// U+2029) from both ends; the inside is left as it is. Invalid UTF-8 counts as text, not as blank.
std::string_view trimmed(std::string_view text);

// Valid UTF-8 for any bytes: each invalid or truncated sequence becomes U+FFFD.
std::string decodeUtf8Lossy(std::string_view bytes);

// The last `count` user-perceived characters of valid UTF-8 text (all of it when shorter). Characters
// are approximated grapheme clusters: a base code point with the combining marks, variation selectors,
// emoji modifiers and tags that follow it, code points joined by U+200D, regional-indicator pairs, and
// CR LF.
std::string lastCharacters(std::string_view utf8, std::size_t count);

}  // namespace gestly::actions
