/*
 * Checks the validity test for UTF-8, the text made from program output, and the length that can
 * be delivered before an unfinished last character. The cases are tables of byte strings, with no
 * runner or loop involved.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/external/Utf8Output.h"

namespace tarvel {
namespace {

struct Utf8Case {
  const char* label;
  std::string bytes;
  bool valid;
};

TEST(Utf8OutputTest, ValidityOfByteSequences) {
  // A hex escape takes every hex digit after it, so "\xFF" and "abc" are separate literals. The
  // string with a zero byte is given its length, as it would end at the zero otherwise.
  const Utf8Case cases[] = {
      {"empty", "", true},
      {"ascii", "hello world\n", true},
      {"long ascii then accent", std::string(37, 'x') + "\xC3\xA9", true},
      {"two-byte", "\xC3\xA9", true},
      {"three-byte", "\xE2\x82\xAC", true},
      {"four-byte", "\xF0\x9F\x98\x80", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"nul bytes", std::string("a\0b", 3), true},
      {"stray continuation", "\x80", false},
      {"byte ff",
       "\xFF"
       "abc",
       false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"cut short at end", "ab\xE2\x82", false},
      {"cut short inside",
       "\xE2\x82"
       "a",
       false},
      {"invalid after 8 ascii", "abcdefgh\xFE", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.label;
    EXPECT_EQ(textFromProgramOutput(c.bytes), c.valid ? c.bytes : std::string()) << c.label;
  }
}

TEST(Utf8OutputTest, CompleteLengthHoldsBackOnlyAnUnfinishedLastCharacter) {
  struct Case {
    std::string bytes;
    std::size_t complete;
  };
  // E2 opens a three-byte character: "a\xE2\x82" holds two of the three bytes, so both are held
  // back and the complete length is 1.
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\xC3", 1},
      {"a\xC3\xA9", 3},
      {"a\xE2\x82", 1},
      {"a\xF0\x9F\x98", 1},
      {"a\xF0\x9F\x98\x80", 5},
      // Not a character's beginning: nothing to wait for, delivered (and found invalid).
      {"a\x80\x80\x80\x80", 5},
      {"a\xFF", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(completeUtf8Length(c.bytes), c.complete) << c.bytes;
}

}  // namespace
}  // namespace tarvel
