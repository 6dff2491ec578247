#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "commands/regex/Utf16Text.h"

namespace tarvel {
namespace {

// ICU's converter over the whole text, substituting U+FFFD: the reference for our
// conversion, which widens leading ASCII itself.
std::u16string icuConversion(const std::string& text) {
  std::u16string out(text.size(), u'\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? written : 0);
  return out;
}

TEST(Utf16Text, MatchesIcuForAsciiMixedAndInvalidTexts) {
  const std::vector<std::string> texts = {
      "",
      "the quick brown fox",
      "\xc3\xa9t\xc3\xa9",  // starts with a two-byte character
      "caf\xc3\xa9",        // ends with one
      "abc\xf0\x9f\x98\x80"
      "def",  // a pair of UTF-16 units in the middle
      "ab\xff"
      "cd",  // a byte that is never UTF-8
      "ab\x80"
      "cd",           // a stray continuation byte
      "abc\xe2\x82",  // cut in the middle of a character
      "a\xed\xa0\x80"
      "b",                                      // an encoded surrogate
      std::string("a\0b\xc3\xa9", 5),           // a zero byte
      std::string(1000, 'x') + "\xe2\x82\xac",  // long ASCII before the first other byte
  };
  for (const auto& text : texts) {
    EXPECT_EQ(utf16FromUtf8(text), icuConversion(text)) << text;
    std::u16string reused = u"left over from an earlier, longer conversion";
    utf16FromUtf8(text, reused);
    EXPECT_EQ(reused, icuConversion(text)) << text;
  }
}

}  // namespace
}  // namespace tarvel
