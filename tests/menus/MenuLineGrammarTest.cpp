/*
 * Checks parseMenuLine, which sorts one menu line into a kind and up to two captured texts. A
 * table of hand-picked lines states the expected results directly. A second test builds many lines
 * from words, separators, values and line breaks and compares the parser with ICU regular
 * expressions run over the same bytes. A change to the grammar therefore has to be made in the
 * parser and in kPatterns together.
 */
#include <gtest/gtest.h>
#include <unicode/regex.h>
#include <unicode/utext.h>

#include <memory>

#include "menus/MenuLineGrammar.h"

namespace tarvel {
namespace {

// One line with its expected result. Captures that a rule does not fill are expected to be empty.
struct LineCase {
  std::string line;
  MenuLineKind kind;
  std::string capture1;
  std::string capture2;
};

TEST(MenuLineGrammar, EachLineFindsTheFirstRuleThatMatches) {
  using K = MenuLineKind;
  // Rules without a value match as prefixes, so "---disabled" still disables. Rules with a value
  // need one blank and at least one character after it, or the line is a title. Image is the rule
  // with two captures: the word used, then the path or name. The line with a zero byte is given
  // with its length, as the string would otherwise end at that byte.
  const LineCase cases[] = {
      {"Open", K::PlainTitle, "", ""},
      {"", K::PlainTitle, "", ""},
      {"---contextMenuPositionX center", K::ContextMenuPositionX, "center", ""},
      {"---contextMenuPositionY 12 px", K::ContextMenuPositionY, "12 px", ""},
      {"---imageMaxWidth 16", K::ImageMaxWidth, "16", ""},
      {"---imageMaxHeight x", K::ImageMaxHeight, "x", ""},
      {"---fontSize 30", K::FontSize, "30", ""},
      {"---baseURL http://a/", K::BaseURL, "http://a/", ""},
      {"---submenu", K::Submenu, "", ""},
      {"---submenuAnything", K::Submenu, "", ""},
      {"---end submenu", K::EndSubmenu, "", ""},
      {"---end submenus please", K::EndSubmenu, "", ""},
      {"---disable", K::Disable, "", ""},
      {"---disabled", K::Disable, "", ""},
      {"---state on", K::State, "on", ""},
      {"---image ~/a.png", K::Image, "image", "~/a.png"},
      {"---icon Firefox", K::Image, "icon", "Firefox"},
      {"---tag 12abc", K::Tag, "12abc", ""},
      {"---separatorItem", K::SeparatorItem, "", ""},
      {"---html <b>x</b>", K::Html, "<b>x</b>", ""},
      {"---title ---tag 3", K::Title, "---tag 3", ""},
      // No value after the blank, or no blank: a title.
      {"---tag", K::PlainTitle, "", ""},
      {"---state ", K::PlainTitle, "", ""},
      {"---image", K::PlainTitle, "", ""},
      {"---images a", K::PlainTitle, "", ""},
      {"---Tag 3", K::PlainTitle, "", ""},
      {" ---tag 3", K::PlainTitle, "", ""},
      {"--tag 3", K::PlainTitle, "", ""},
      // "(.+)" stops at the end of the first line; "^" anchors at the start of the entry.
      {"---tag 5\n---state on", K::Tag, "5", ""},
      {"---tag \nx", K::PlainTitle, "", ""},
      {"Open\n---tag 5", K::PlainTitle, "", ""},
      {"---contextMenuPositionX a\u2028b", K::ContextMenuPositionX, "a", ""},
      // The html and title rules take the following lines too.
      {"---html <b>a</b>\r\n<i>b</i>", K::Html, "<b>a</b>\r\n<i>b</i>", ""},
      {"---title two\nlines", K::Title, "two\nlines", ""},
      // Bytes that are not UTF-8 are kept as they are in the captures.
      {"---tag 7\xff", K::Tag, "7\xff", ""},
      {"---title \xc3\x28 bad", K::Title, "\xc3\x28 bad", ""},
      {"\xff\xfe", K::PlainTitle, "", ""},
      {std::string("---tag 1\0 2", 11), K::Tag, std::string("1\0 2", 4), ""},
  };
  for (const auto& c : cases) {
    MenuLine parsed = parseMenuLine(c.line);
    EXPECT_EQ(parsed.kind, c.kind) << c.line;
    EXPECT_EQ(parsed.capture1, c.capture1) << c.line;
    EXPECT_EQ(parsed.capture2, c.capture2) << c.line;
  }
}

// The directives as regular expressions, the way the menu language writes them down.
struct Pattern {
  MenuLineKind kind;
  const char* pattern;
};
// The dot does not match line ends, so "(.+)" stops at the first one. The html and title patterns
// allow \n and \r explicitly, but still stop at other line ends such as U+2028.
const Pattern kPatterns[] = {
    {MenuLineKind::ContextMenuPositionX, "^---contextMenuPositionX (.+)"},
    {MenuLineKind::ContextMenuPositionY, "^---contextMenuPositionY (.+)"},
    {MenuLineKind::ImageMaxWidth, "^---imageMaxWidth (.+)"},
    {MenuLineKind::ImageMaxHeight, "^---imageMaxHeight (.+)"},
    {MenuLineKind::FontSize, "^---fontSize (.+)"},
    {MenuLineKind::BaseURL, "^---baseURL (.+)"},
    {MenuLineKind::Submenu, "^---submenu"},
    {MenuLineKind::EndSubmenu, "^---end submenu"},
    {MenuLineKind::Disable, "^---disable"},
    {MenuLineKind::State, "^---state (.+)"},
    {MenuLineKind::Image, "^---(image|icon) (.+)"},
    {MenuLineKind::Tag, "^---tag (.+)"},
    {MenuLineKind::SeparatorItem, "^---separatorItem"},
    {MenuLineKind::Html, "^---html ((?:.|\\n|\\r)+)"},
    {MenuLineKind::Title, "^---title ((?:.|\\n|\\r)+)"},
};

// What ICU's regular expressions make of a line: the first pattern found decides, captures
// are cut from the line's bytes (a UTF-8 text's native indexes are byte offsets).
MenuLine byRegularExpressions(const std::string& line) {
  // Returned unchanged when no pattern is found, so a default MenuLine has to equal what the
  // parser gives for a plain title without captures.
  MenuLine result;
  for (const Pattern& rule : kPatterns) {
    // Starts afresh for each pattern, because ICU functions do nothing once the status holds an
    // error.
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    // Flags are 0, so "^" matches only at the start of the text and not after a line break inside
    // it.
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(rule.pattern), 0, parseError, status));
    UText text = UTEXT_INITIALIZER;
    // The length is passed explicitly, so a zero byte in the line does not end the text.
    utext_openUTF8(&text, line.data(), static_cast<int64_t>(line.size()), &status);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
    matcher->reset(&text);
    // find has to run first, since the status is only meaningful after it.
    const bool found = matcher->find(status) && U_SUCCESS(status);
    if (found) {
      result.kind = rule.kind;
      // Patterns without a group, such as the submenu one, skip this loop and leave both captures
      // empty.
      for (int group = 1; group <= matcher->groupCount(); ++group) {
        auto start = static_cast<std::size_t>(matcher->start64(group, status));
        auto end = static_cast<std::size_t>(matcher->end64(group, status));
        (group == 1 ? result.capture1 : result.capture2) = line.substr(start, end - start);
      }
    }
    // The matcher reads from the UText, so it is released first. The loop is left only after
    // closing, so the text is also closed when a pattern was found.
    matcher.reset();
    utext_close(&text);
    if (found) break;
  }
  return result;
}

// Every directive word with every way its value can start, end or break, against the
// regular expressions: the hand-written matching finds exactly what they find.
TEST(MenuLineGrammar, FindsWhatTheRegularExpressionsFind) {
  // Includes near misses such as "---images", "---" and "--", which must fall through to a plain
  // title.
  const char* words[] = {"---contextMenuPositionX",
                         "---imageMaxWidth",
                         "---fontSize",
                         "---baseURL",
                         "---submenu",
                         "---end submenu",
                         "---disable",
                         "---state",
                         "---image",
                         "---icon",
                         "---images",
                         "---tag",
                         "---separatorItem",
                         "---html",
                         "---title",
                         "---",
                         "--",
                         "Open"};
  // With nothing or "x" in between, the value sticks to the word. That still matches the prefix
  // rules but not those that need a blank.
  const std::string separators[] = {"", " ", "  ", "\t", "x", "\n"};
  // Beside real line ends this holds byte sequences that only resemble them: cut-off characters, a
  // stray lead byte before a complete line end, an overlong line feed, an encoded surrogate, and
  // U+202A, which comes right after U+2029. The parser has to end a value exactly where ICU does.
  const std::string breaks[] = {"",
                                "\n",
                                "\r",
                                "\r\n",
                                "\v",
                                "\f",
                                "\xc2\x85",
                                "\xe2\x80\xa8",
                                "\xe2\x80\xa9",
                                "\xe2\x80",
                                "\xc2",
                                "\xff",
                                std::string("\0", 1),
                                "\xc2\xc2\x85",
                                "\xe2\xe2\x80\xa9",
                                "\xc0\x8a",
                                "\xed\xa0\x80",
                                "\xe2\x80\xaa"};
  const std::string values[] = {"", "v", "12 px", "\xc3\xa9t\xc3\xa9", "<b>x</b>"};
  int compared = 0;
  for (const char* word : words)
    for (const std::string& separator : separators)
      for (const std::string& value : values)
        for (const std::string& lineBreak : breaks) {
          // After the break comes nothing, more text, or the same break again, which covers values
          // that end, continue or meet two breaks in a row.
          for (const std::string& rest : {std::string(), std::string("more"), lineBreak}) {
            const std::string line = word + separator + value + lineBreak + rest;
            const MenuLine expected = byRegularExpressions(line);
            const MenuLine parsed = parseMenuLine(line);
            EXPECT_EQ(parsed.kind, expected.kind) << "line: " << ::testing::PrintToString(line);
            EXPECT_EQ(parsed.capture1, expected.capture1)
                << "line: " << ::testing::PrintToString(line);
            EXPECT_EQ(parsed.capture2, expected.capture2)
                << "line: " << ::testing::PrintToString(line);
            ++compared;
          }
        }
  // The tables give 18 * 6 * 5 * 18 * 3 = 29160 lines. The lower bound catches a table that has
  // been emptied or cut down so far that the comparison says little.
  EXPECT_GT(compared, 5000);
}

}  // namespace
}  // namespace tarvel
