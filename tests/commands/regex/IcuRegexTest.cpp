// The helper against ICU used directly: same matches, same replacement results, the same
// patterns and templates refused.

#include <gtest/gtest.h>
#include <unicode/uregex.h>

#include <string>
#include <vector>

#include "commands/regex/IcuRegex.h"
#include "commands/regex/Utf16Text.h"

namespace tarvel {
namespace {

// Raw ICU, no cache, no helper: the reference.
struct RawIcu {
  // Stays null when ICU refuses the pattern. Callers test it first, because matches and replaceAll
  // hand it to ICU unchecked.
  URegularExpression* regex = nullptr;
  // A member and not a local of the constructor: uregex_setText keeps a pointer to these
  // characters instead of copying them, so they must live as long as the searches do. The pattern
  // needs no such care once it is compiled.
  std::u16string text;
  explicit RawIcu(const std::string& pattern, const std::string& subject) {
    UErrorCode status = U_ZERO_ERROR;
    std::u16string p = utf16FromUtf8(pattern);
    regex = uregex_open(p.data(), static_cast<int32_t>(p.size()), 0, nullptr, &status);
    if (U_FAILURE(status)) {
      if (regex) uregex_close(regex);
      regex = nullptr;
      return;
    }
    text = utf16FromUtf8(subject);
    uregex_setText(regex, text.data(), static_cast<int32_t>(text.size()), &status);
  }
  ~RawIcu() {
    if (regex) uregex_close(regex);
  }
  // uregex_findNext continues behind the previous match and moves on after an empty one, so the
  // loop ends even for patterns that match nothing. "x*" on "abx" gives four matches: "", "", "x"
  // and "".
  std::vector<std::string> matches() {
    std::vector<std::string> out;
    UErrorCode status = U_ZERO_ERROR;
    while (uregex_findNext(regex, &status)) {
      int32_t start = uregex_start(regex, 0, &status);
      int32_t end = uregex_end(regex, 0, &status);
      // ICU counts in UTF-16 units, so the cut is made in the UTF-16 text and converted
      // afterwards. For "." on "a😀b" the second match runs from 1 to 3, two units that form one
      // character.
      out.push_back(utf8FromUtf16(std::u16string_view(text).substr(start, end - start)));
    }
    return out;
  }
  // Calls ICU twice, first without a buffer to learn the length, then to write the result. An
  // empty optional means that ICU refused the template.
  std::optional<std::string> replaceAll(const std::string& replacement) {
    std::u16string r = utf16FromUtf8(replacement);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length =
        uregex_replaceAll(regex, r.data(), static_cast<int32_t>(r.size()), nullptr, 0, &status);
    // U_FAILURE counts an overflow as a failure, but here it is the expected outcome of measuring
    // without a buffer, and the length is valid. Other failures are real refusals.
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    // One unit more than the result for ICU's closing zero. "[$0]" on "ab c" with the pattern of
    // the template test gives "[ab] [c]", 8 units in a buffer of 9.
    std::u16string out(static_cast<std::size_t>(length) + 1, u'\0');
    // ICU functions return at once when the status passed in already holds a failure, so the
    // overflow must be cleared before the second call.
    status = U_ZERO_ERROR;
    length = uregex_replaceAll(regex, r.data(), static_cast<int32_t>(r.size()), out.data(),
                               static_cast<int32_t>(out.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    // Takes off the extra unit, which would otherwise show up as a zero byte in the converted
    // text.
    out.resize(static_cast<std::size_t>(length));
    return utf8FromUtf16(out);
  }
};

struct PatternText {
  std::string pattern;
  std::string text;
};

class AgreesWithIcu : public testing::TestWithParam<PatternText> {};

TEST_P(AgreesWithIcu, OnMatchesAndRefusals) {
  const auto& [pattern, text] = GetParam();
  RawIcu raw(pattern, text);
  auto matches = regexAllMatches(pattern, text);
  auto matched = regexIsMatched(pattern, text);
  // A refused pattern must give an empty optional from each helper function tried here, not an
  // empty list or false. The return is needed because raw.matches would search with a null regex.
  if (!raw.regex) {
    EXPECT_FALSE(matches.has_value());
    EXPECT_FALSE(matched.has_value());
    EXPECT_FALSE(regexSplit(pattern, text).has_value());
    EXPECT_FALSE(regexReplaceAll(pattern, text, "x").has_value());
    EXPECT_FALSE(regexCaptureGroup(pattern, text, 0).has_value());
    return;
  }
  auto expected = raw.matches();
  ASSERT_TRUE(matches.has_value());
  EXPECT_EQ(*matches, expected);
  // matched is an optional and an empty one equals neither true nor false, so this also fails when
  // the helper gives no answer.
  EXPECT_EQ(matched, !expected.empty());
  if (!expected.empty()) {
    // Group 0 is the whole match, and the helper takes it from the first match in the text.
    EXPECT_EQ(regexCaptureGroup(pattern, text, 0), expected.front());
  }
}

// No row says whether its pattern is valid. The test asks ICU and picks the branch, so accepted
// and refused patterns can stand side by side.
INSTANTIATE_TEST_SUITE_P(
    Patterns, AgreesWithIcu,
    testing::Values(PatternText{"x*", "abx"},     // empty matches between characters
                    PatternText{"", "ab"},        // the empty pattern
                    PatternText{"\\b", "ab cd"},  // zero-width boundaries
                    PatternText{"(?i)straße", "STRASSE straße"},
                    PatternText{".", "a😀b"},  // a character beyond the BMP is one match
                    PatternText{"\\p{L}+", "été 12 ünï"}, PatternText{"(?s)a.b", "a\nb"},
                    PatternText{"$", "a\n"}, PatternText{"(", "a"}, PatternText{"[a-", "a"},
                    PatternText{"*a", "a"}, PatternText{"a{2,1}", "aa"},
                    PatternText{"(?<name", "a"}, PatternText{"\\", "a"},
                    PatternText{"\\k<nope>", "a"}, PatternText{"(?<n>a)\\k<n>", "aa"}));

class TemplateAgreesWithIcu : public testing::TestWithParam<std::string> {};

// The second group is optional, so "ab" fills both groups and "c" leaves group 2 unset. "$2$1"
// then gives "ba c", and "$12" reads as group 1 followed by a plain 2, since there is no group 12.
TEST_P(TemplateAgreesWithIcu, OnReplacement) {
  const std::string pattern = "(\\w)(\\w)?";
  const std::string text = "ab c";
  RawIcu raw(pattern, text);
  ASSERT_NE(raw.regex, nullptr);
  // Both sides are optionals: a template refused by both counts as agreement, one refused by a
  // single side fails.
  EXPECT_EQ(regexReplaceAll(pattern, text, GetParam()), raw.replaceAll(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Templates, TemplateAgreesWithIcu,
                         testing::Values("", "$1", "$2$1", "[$0]", "$9", "$", "x$", "\\", "\\$1",
                                         "\\\\", "${1}", "${x}", "$a", "é$1é", "$12"));

TEST(IcuRegex, ReplacementMayGrowTheTextManyTimes) {
  std::string text(1000, 'a');
  // Each of the 1000 characters turns into ten, so an output buffer sized from the input length
  // would be far too small.
  auto replaced = regexReplaceAll("a", text, "0123456789");
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->size(), 10000u);
}

TEST(IcuRegex, ResultsDoNotDependOnTheCache) {
  // The cache outlives a single test, so it is emptied to make the first call compile and the
  // second find the compiled pattern.
  clearRegexCache();
  auto cold = regexAllMatches("[a-c]+", "xxabcyyba");
  auto warm = regexAllMatches("[a-c]+", "xxabcyyba");
  EXPECT_EQ(cold, warm);
  // A different text on the cached pattern sees only that text.
  EXPECT_EQ(regexAllMatches("[a-c]+", "c"), (std::vector<std::string>{"c"}));
  // Flags are part of the key.
  EXPECT_EQ(regexIsMatched("ABC", "abc"), false);
  // Asked between two calls without the flag: a cache keyed by the pattern text alone would repeat
  // false here, or answer true in the last call.
  EXPECT_EQ(regexIsMatched("ABC", "abc", UREGEX_CASE_INSENSITIVE), true);
  EXPECT_EQ(regexIsMatched("ABC", "abc"), false);
}

TEST(IcuRegex, CacheIsBoundedAndEvictsTheOldest) {
  clearRegexCache();
  // The count has to be above the cache capacity, or nothing would be evicted. Each number gives a
  // pattern of its own, and the subject contains it, as in "xxp7yy".
  for (int i = 0; i < 200; ++i) {
    std::string pattern = "p" + std::to_string(i);
    ASSERT_EQ(regexIsMatched(pattern, "xx" + pattern + "yy"), true);
  }
  EXPECT_EQ(regexCacheSize(), kRegexCacheCapacity);
  // A pattern used again stays; an evicted one compiles again with the same answer.
  IcuRegex* recent = cachedRegex("p199");
  // The same address shows that the entry was found again and not compiled anew.
  EXPECT_EQ(cachedRegex("p199"), recent);
  // "p0" went in first and was pushed out long ago. Compiling it again takes the place of another
  // entry, so the size stays at the capacity.
  EXPECT_EQ(regexIsMatched("p0", "p0"), true);
  EXPECT_EQ(regexCacheSize(), kRegexCacheCapacity);
}

TEST(IcuRegex, RejectedPatternsAreRememberedAsRejected) {
  clearRegexCache();
  EXPECT_EQ(cachedRegex("("), nullptr);
  // The refusal itself takes up an entry, so a null pointer from cachedRegex means a refused
  // pattern and not one that was never seen.
  EXPECT_EQ(regexCacheSize(), 1u);
  EXPECT_EQ(cachedRegex("("), nullptr);
  EXPECT_FALSE(regexIsMatched("(", "(").has_value());
}

TEST(IcuRegex, InvalidUtf8IsReadWithReplacementCharacters) {
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xff
  // escape.
  const std::string bad =
      "a\xff"
      "b";
  EXPECT_EQ(regexIsMatched("a.b", bad), true);
  // The match comes back as converted, with the three bytes of U+FFFD in place of the single bad
  // byte, so it is longer than the input.
  EXPECT_EQ(regexAllMatches("a.b", bad), (std::vector<std::string>{"a\xEF\xBF\xBD"
                                                                   "b"}));
  EXPECT_EQ(regexIsMatched("\xc3", "\xc3"), true);  // both sides read as U+FFFD
  // The template holds the first two bytes of a three-byte character. They become one replacement
  // character, not two.
  EXPECT_EQ(regexReplaceAll("b", "abc", "\xe2\x82"),
            "a\xEF\xBF\xBD"
            "c");
}

TEST(IcuRegex, CaptureGroupsKeepTheOrderAsked) {
  // The pattern matches "ac" without its group 2. Unset group 2, group 4 beyond the last one and
  // the negative number each give an empty entry in their place, and the call as a whole still
  // succeeds.
  auto groups = regexCaptureGroups("(a)(b)?(c)", "ac", {3, 2, 1, 0, 4, -7});
  ASSERT_TRUE(groups.has_value());
  std::vector<std::optional<std::string>> expected = {"c",  std::nullopt, "a",
                                                      "ac", std::nullopt, std::nullopt};
  EXPECT_EQ(*groups, expected);
}

TEST(IcuRegex, CompiledWrapperOwnsAnIcuHandle) {
  auto compiled = IcuRegex::compile("a+");
  ASSERT_NE(compiled, nullptr);
  UErrorCode status = U_ZERO_ERROR;
  // ICU leaves the whole match out of the group count, so a pattern without parentheses has 0
  // groups.
  EXPECT_EQ(uregex_groupCount(compiled->handle(), &status), 0);
  EXPECT_EQ(IcuRegex::compile("a)"), nullptr);
}

}  // namespace
}  // namespace tarvel
