/*
 * Checks URL syntax in one left-to-right pass, the scheme up to the first colon and then the rest,
 * and stops at the first character that breaks a rule.
 */
#include "actions/url_opener.h"

namespace gestly::actions {
namespace {

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool isValidUrl(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  bool fragment = false;
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
    // Where plain char is signed, a non-ASCII byte would be negative and fall into the
    // control-character test below, so the comparison needs the unsigned value.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) continue;  // international text; the handler receives it as typed
    if (c <= 0x20 || c == 0x7F) return false;
    switch (c) {
      case '<':
      case '>':
      case '"':
      case '{':
      case '}':
      case '|':
      case '\\':
      case '^':
      case '`':
        return false;
      case '%':
        // The length test comes first so neither digit is read past the end: in "a:%4", i is 2 and
        // i + 2 equals the size, 4.
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
        break;
      case '#':
        if (fragment) return false;
        fragment = true;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace gestly::actions
