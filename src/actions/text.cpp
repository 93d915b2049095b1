/*
 * Decodes, trims and cuts UTF-8 text with hand-written rules and a fixed table instead of a
 * Unicode library. Trimming, lossy decoding and cutting all step through their bytes with one
 * decoder, which reports a code point, how many bytes it took and whether they were valid. The
 * shell runner chains them on captured standard error: bad bytes are replaced first, blanks are
 * trimmed next, and the cut to a number of characters comes last. Nothing is kept between calls,
 * and the only shared data is constant.
 */
#include "actions/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace gestly::actions {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The defaults describe a byte that cannot start a sequence: one byte consumed, shown as U+FFFD. A
// length of at least 1 is what makes every loop over decodeAt end.
struct Decoded {
  char32_t codePoint = kReplacement;
  std::size_t length = 1;  // bytes consumed; at least 1
  bool valid = false;
};

// One code point at `at`, or the maximal invalid prefix to replace with U+FFFD.
Decoded decodeAt(std::string_view s, std::size_t at) {
  // Plain char may be signed, so without the cast bytes from 0x80 up could turn negative and fail
  // the range tests below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t need = 0;
  char32_t cp = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0Fu;
    // After 0xE0 a smaller second byte would spell a code point below U+0800, which has a shorter
    // form.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07u;
    // The same two limits for four bytes: 0xF0 must reach U+10000, and 0xF4 must not pass
    // U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    // Text that ends inside a sequence yields one replacement for all the bytes present: E2 82 at
    // the end gives length 2.
    if (at + i >= s.size()) return {kReplacement, i, false};
    const unsigned char c = byte(at + i);
    const unsigned char lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
    // The offending byte is not consumed, since it may start a character itself: E2 41 gives
    // length 1, and the next call reads the 41 as "A".
    if (c < lo || c > hi) return {kReplacement, i, false};
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (c & 0x3Fu);
  }
  return {cp, need + 1, true};
}

// Expects a code point no greater than U+10FFFF and does not check it. U+FFFD takes the three-byte
// branch and becomes EF BF BD.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isBlank(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The range stops before U+200B, so a zero-width space counts as text and is not trimmed.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

using Range = std::pair<char32_t, char32_t>;

// Code points that never start a user-perceived character: combining marks of the common scripts,
// Hangul medial and final jamo, variation selectors, emoji modifiers, tags, ZWNJ and ZWJ.
// Sorted, for binary search.
constexpr std::array kExtending = {
    Range{0x0300, 0x036F},   Range{0x0483, 0x0489},   Range{0x0591, 0x05BD},   Range{0x05BF, 0x05BF},
    Range{0x05C1, 0x05C2},   Range{0x05C4, 0x05C5},   Range{0x05C7, 0x05C7},   Range{0x0610, 0x061A},
    Range{0x064B, 0x065F},   Range{0x0670, 0x0670},   Range{0x06D6, 0x06DC},   Range{0x06DF, 0x06E4},
    Range{0x06E7, 0x06E8},   Range{0x06EA, 0x06ED},   Range{0x0711, 0x0711},   Range{0x0730, 0x074A},
    Range{0x07A6, 0x07B0},   Range{0x07EB, 0x07F3},   Range{0x0816, 0x082D},   Range{0x0859, 0x085B},
    Range{0x08D3, 0x08E1},   Range{0x08E3, 0x0903},   Range{0x093A, 0x093C},   Range{0x093E, 0x094F},
    Range{0x0951, 0x0957},   Range{0x0962, 0x0963},   Range{0x0981, 0x0983},   Range{0x09BC, 0x09BC},
    Range{0x09BE, 0x09CD},   Range{0x09D7, 0x09D7},   Range{0x09E2, 0x09E3},   Range{0x0A01, 0x0A03},
    Range{0x0A3C, 0x0A51},   Range{0x0A70, 0x0A71},   Range{0x0A75, 0x0A75},   Range{0x0A81, 0x0A83},
    Range{0x0ABC, 0x0ACD},   Range{0x0AE2, 0x0AE3},   Range{0x0B01, 0x0B03},   Range{0x0B3C, 0x0B57},
    Range{0x0B62, 0x0B63},   Range{0x0B82, 0x0B82},   Range{0x0BBE, 0x0BCD},   Range{0x0BD7, 0x0BD7},
    Range{0x0C00, 0x0C04},   Range{0x0C3E, 0x0C56},   Range{0x0C62, 0x0C63},   Range{0x0C81, 0x0C83},
    Range{0x0CBC, 0x0CD6},   Range{0x0CE2, 0x0CE3},   Range{0x0D00, 0x0D03},   Range{0x0D3B, 0x0D3C},
    Range{0x0D3E, 0x0D4D},   Range{0x0D57, 0x0D57},   Range{0x0D62, 0x0D63},   Range{0x0D82, 0x0D83},
    Range{0x0DCA, 0x0DDF},   Range{0x0DF2, 0x0DF3},   Range{0x0E31, 0x0E31},   Range{0x0E34, 0x0E3A},
    Range{0x0E47, 0x0E4E},   Range{0x0EB1, 0x0EB1},   Range{0x0EB4, 0x0EBC},   Range{0x0EC8, 0x0ECD},
    Range{0x0F18, 0x0F19},   Range{0x0F35, 0x0F35},   Range{0x0F37, 0x0F37},   Range{0x0F39, 0x0F39},
    Range{0x0F3E, 0x0F3F},   Range{0x0F71, 0x0F84},   Range{0x0F86, 0x0F87},   Range{0x0F8D, 0x0FBC},
    Range{0x0FC6, 0x0FC6},   Range{0x102B, 0x103E},   Range{0x1056, 0x1059},   Range{0x105E, 0x1060},
    Range{0x1062, 0x1064},   Range{0x1067, 0x106D},   Range{0x1071, 0x1074},   Range{0x1082, 0x108D},
    Range{0x108F, 0x108F},   Range{0x109A, 0x109D},   Range{0x1160, 0x11FF},   Range{0x135D, 0x135F},
    Range{0x1712, 0x1714},   Range{0x1732, 0x1734},   Range{0x1752, 0x1753},   Range{0x1772, 0x1773},
    Range{0x17B4, 0x17D3},   Range{0x17DD, 0x17DD},   Range{0x180B, 0x180D},   Range{0x1885, 0x1886},
    Range{0x18A9, 0x18A9},   Range{0x1920, 0x193B},   Range{0x1A17, 0x1A1B},   Range{0x1A55, 0x1A7F},
    Range{0x1AB0, 0x1AFF},   Range{0x1B00, 0x1B04},   Range{0x1B34, 0x1B44},   Range{0x1B6B, 0x1B73},
    Range{0x1B80, 0x1B82},   Range{0x1BA1, 0x1BAD},   Range{0x1BE6, 0x1BF3},   Range{0x1C24, 0x1C37},
    Range{0x1CD0, 0x1CD2},   Range{0x1CD4, 0x1CE8},   Range{0x1CED, 0x1CED},   Range{0x1CF4, 0x1CF4},
    Range{0x1CF7, 0x1CF9},   Range{0x1DC0, 0x1DFF},   Range{0x200C, 0x200D},   Range{0x20D0, 0x20FF},
    Range{0x2CEF, 0x2CF1},   Range{0x2D7F, 0x2D7F},   Range{0x2DE0, 0x2DFF},   Range{0x302A, 0x302F},
    Range{0x3099, 0x309A},   Range{0xA66F, 0xA672},   Range{0xA674, 0xA67D},   Range{0xA69E, 0xA69F},
    Range{0xA6F0, 0xA6F1},   Range{0xA802, 0xA802},   Range{0xA806, 0xA806},   Range{0xA80B, 0xA80B},
    Range{0xA823, 0xA827},   Range{0xA880, 0xA881},   Range{0xA8B4, 0xA8C5},   Range{0xA8E0, 0xA8F1},
    Range{0xA926, 0xA92D},   Range{0xA947, 0xA953},   Range{0xA980, 0xA983},   Range{0xA9B3, 0xA9C0},
    Range{0xAA29, 0xAA36},   Range{0xAA43, 0xAA43},   Range{0xAA4C, 0xAA4D},   Range{0xAAEB, 0xAAEF},
    Range{0xAAF5, 0xAAF6},   Range{0xABE3, 0xABEA},   Range{0xABEC, 0xABED},   Range{0xFB1E, 0xFB1E},
    Range{0xFE00, 0xFE0F},   Range{0xFE20, 0xFE2F},   Range{0xFF9E, 0xFF9F},   Range{0x1D165, 0x1D169},
    Range{0x1D16D, 0x1D172}, Range{0x1D17B, 0x1D182}, Range{0x1D185, 0x1D18B}, Range{0x1D1AA, 0x1D1AD},
    Range{0x1F3FB, 0x1F3FF}, Range{0xE0020, 0xE007F}, Range{0xE0100, 0xE01EF},
};

// Finds the first range that starts after cp, then tests the one before it. U+0301 lands on the
// range at 0x0483 and lies inside 0x0300 to 0x036F; U+0400 lands there too but is past 0x036F.
// This holds only while the table stays sorted and free of overlaps.
bool isExtending(char32_t cp) {
  const auto it = std::upper_bound(kExtending.begin(), kExtending.end(), cp,
                                   [](char32_t value, const Range& r) { return value < r.first; });
  return it != kExtending.begin() && cp <= std::prev(it)->second;
}

bool isRegionalIndicator(char32_t cp) {
  return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}
bool isControl(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

}  // namespace

// The result points into the caller's bytes, so it must not outlive them.
std::string_view trimmed(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decodeAt(text, begin);
    if (!d.valid || !isBlank(d.codePoint)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the lead byte of the last code point (at most 3 continuation bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    const Decoded d = decodeAt(text, start);
    // The length test catches stray continuation bytes: for 20 80 the step back reaches the space,
    // which decodes to one byte and not two, so the 80 stays as text.
    if (!d.valid || start + d.length != end || !isBlank(d.codePoint)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string decodeUtf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Decoded d = decodeAt(bytes, at);
    if (d.valid) {
      out.append(bytes.substr(at, d.length));
    } else {
      // The output can outgrow the reserved size here, as one bad byte becomes three.
      appendUtf8(out, kReplacement);
    }
    at += d.length;
  }
  return out;
}

std::string lastCharacters(std::string_view utf8, std::size_t count) {
  // With a count of zero the index at the end would fall one past the last start.
  if (count == 0) return {};
  std::vector<std::size_t> starts;  // byte offset where each character begins
  char32_t previous = 0;
  bool havePrevious = false;
  // Parity pairs the indicators from the left: of four in a row, the second and fourth see runs of
  // 1 and 3 and join, while the third sees 2 and starts a new character.
  std::size_t regionalRun = 0;  // regional indicators in a row, ending at `previous`
  for (std::size_t at = 0; at < utf8.size();) {
    const Decoded d = decodeAt(utf8, at);
    const char32_t cp = d.codePoint;
    // CR LF stays together; otherwise a control character always breaks; extenders, what follows a
    // zero-width joiner and the second of a pair of regional indicators join the character before.
    const bool crLf = previous == 0x0D && cp == 0x0A;
    // CR LF is tested first because both are controls, which the other joins refuse. A combining
    // mark at the very start has nothing to join and counts as a character.
    const bool joins = havePrevious && (crLf || (!isControl(previous) && !isControl(cp) &&
                                                 (isExtending(cp) || previous == 0x200D ||
                                                  (isRegionalIndicator(cp) && regionalRun % 2 == 1))));
    if (!joins) starts.push_back(at);
    regionalRun = isRegionalIndicator(cp) ? regionalRun + 1 : 0;
    previous = cp;
    havePrevious = true;
    at += d.length;
  }
  if (starts.size() <= count) return std::string(utf8);
  // With five characters and a count of 3 the cut falls at starts[2], so it never splits a
  // cluster.
  return std::string(utf8.substr(starts[starts.size() - count]));
}

}  // namespace gestly::actions
