/*
 * Checks the text helpers on exact strings: what trimming removes, how invalid UTF-8 becomes
 * U+FFFD, and that the last characters are counted as grapheme clusters, not bytes.
 */
#include "actions/text.h"

#include <gtest/gtest.h>

#include <string>

namespace gestly::actions {
namespace {

TEST(Trimmed, DropsUnicodeBlanksAndLineBreaksAtBothEndsOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"   \n\t\r\n ", ""},
      {"  https://example.com \n", "https://example.com"},
      {"echo  a\n b", "echo  a\n b"},
      {"\u00A0\u2003x\u3000\u2028\u2029\u0085", "x"},  // no-break, em and ideographic spaces, separators
      {"\u200Bx\u200B", "\u200Bx\u200B"},              // zero-width space is not white space
      {"\v\fa b\v", "a b"},
      {"\xff  ", "\xff"},  // invalid bytes are text
      {"  \xe2\x80", "\xe2\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimmed(c.in), c.out) << c.in;
}

TEST(DecodeUtf8Lossy, ReplacesEachInvalidSequenceAndKeepsValidText) {
  EXPECT_EQ(decodeUtf8Lossy("plain é ✓ 😀"), "plain é ✓ 😀");
  // The literal is split because a hex escape swallows each hex digit that follows: b would join
  // \xff instead of being a character of its own.
  EXPECT_EQ(decodeUtf8Lossy("a\xff"
                            "b"),
            "a\uFFFDb");
  EXPECT_EQ(decodeUtf8Lossy("\xe2\x82"), "\uFFFD");                  // truncated: one replacement
  // After the lead byte ED only 80 to 9F may follow, so A0 breaks the sequence at once and the
  // three bytes are replaced one by one.
  EXPECT_EQ(decodeUtf8Lossy("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogate
  EXPECT_EQ(decodeUtf8Lossy("\xc0\xaf"), "\uFFFD\uFFFD");            // overlong
}

TEST(LastCharacters, CountsUserPerceivedCharacters) {
  EXPECT_EQ(lastCharacters("abc", 5), "abc");
  EXPECT_EQ(lastCharacters("abcdef", 3), "def");
  EXPECT_EQ(lastCharacters("xe\u0301", 1), "e\u0301");                            // combining accent
  EXPECT_EQ(lastCharacters("x\U0001F44D\U0001F3FD", 1), "\U0001F44D\U0001F3FD");  // skin tone
  EXPECT_EQ(lastCharacters("x\U0001F468\u200D\U0001F469\u200D\U0001F467", 1),
            "\U0001F468\u200D\U0001F469\u200D\U0001F467");                                           // family
  EXPECT_EQ(lastCharacters("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 1), "\U0001F1EB\U0001F1F7");  // flags
  EXPECT_EQ(lastCharacters("a\r\nb", 2), "\r\nb");
  EXPECT_EQ(lastCharacters("x\u2764\uFE0F", 1), "\u2764\uFE0F");
  // The virama U+094D ends the cluster begun by U+0938, and U+0924 with its vowel sign is the
  // next, so these four code points count as two.
  EXPECT_EQ(lastCharacters("\u0928\u092E\u0938\u094D\u0924\u0947", 2), "\u0938\u094D\u0924\u0947");
  EXPECT_EQ(lastCharacters("abc", 0), "");
}

}  // namespace
}  // namespace gestly::actions
