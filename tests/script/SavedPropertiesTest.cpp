/*
 * Checks the text form in which saved values are kept at the end of a script file: splitting a
 * stored file into its source and the body of the block, then formatting and parsing such a body.
 * The splitting tests work on literal file texts; the others build SavedValue trees or body
 * strings and run them through formatSavedBody and parseSavedBody. The tests share no state, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "script/SavedProperties.h"

namespace tarvel::lua {
namespace {

// Entries keep the order they are given in, which lets the tests pick parsed entries by position.
SavedValue tableOf(std::vector<SavedEntry> entries) {
  SavedValue table = SavedValue::table();
  table.entries = std::move(entries);
  return table;
}

TEST(SavedPropertiesTest, SplitsOnlyAWellFormedTrailingBlock) {
  // The newline in front of the opening marker belongs to the block. So "x = 1\n" and "x = 1" both
  // come back exactly as they were before the block was added.
  const std::string block = "\n--[==[tarvel-properties\n{\n  a = 1,\n}\n]==]\n";
  struct Case {
    std::string file;
    std::string source;
    bool hasBlock;
  };
  const std::vector<Case> cases = {
      {"x = 1\n", "x = 1\n", false},
      {"x = 1\n" + block, "x = 1\n", true},
      {"x = 1" + block, "x = 1", true},
      {block, "", true},
      {"x = 1\n" + block + "\n  \n", "x = 1\n", true},  // editor's final newlines
      {"x = 1\n" + block + "y = 2\n", "x = 1\n" + block + "y = 2\n", false},  // text after it
      {"x\n--[==[tarvel-properties\n{a = \"]==]\"}\n]==]\n",
       "x\n--[==[tarvel-properties\n{a = \"]==]\"}\n]==]\n", false},  // not a block we wrote
      {"\n--[==[tarvel-properties\n]==]\n", "", true},                // empty body
  };
  for (const Case& c : cases) {
    StoredScript split = splitStoredScript(c.file);
    EXPECT_EQ(split.source, c.source) << c.file;
    EXPECT_EQ(split.savedBody.has_value(), c.hasBlock) << c.file;
  }
}

TEST(SavedPropertiesTest, LastBlockIsTheOneRead) {
  const std::string file =
      "a\n--[==[tarvel-properties\n{x = 1}\n]==]\n"
      "b\n--[==[tarvel-properties\n{x = 2}\n]==]\n";
  StoredScript split = splitStoredScript(file);
  // The earlier block stays in the source as plain text. The source ends in "b" without a newline,
  // because that newline opens the last block.
  EXPECT_EQ(split.source, "a\n--[==[tarvel-properties\n{x = 1}\n]==]\nb");
  EXPECT_EQ(split.savedBody, "{x = 2}");
}

TEST(SavedPropertiesTest, FormatAndParseRoundTrip) {
  SavedValue nested = tableOf({{SavedValue::ofInteger(1), SavedValue::ofText("a")},
                               {SavedValue::ofInteger(2), SavedValue()}});
  // The checks below pick entries 0, 1, 3, 4 and 5 by position, so a new case belongs at the end.
  SavedValue table = tableOf({
      {SavedValue::ofInteger(-9), SavedValue::ofInteger(std::numeric_limits<std::int64_t>::min())},
      {SavedValue::ofReal(0.5), SavedValue::ofReal(-0.0)},
      {SavedValue::ofBoolean(false), SavedValue::ofReal(std::numeric_limits<double>::infinity())},
      {SavedValue::ofText("plain"), SavedValue::ofReal(1e-310)},
      {SavedValue::ofText("with space"), SavedValue::ofText(std::string("\0\x01\x7f]\xc3", 5))},
      {SavedValue::ofText("code"), SavedValue::ofCode(fourCharCode("ab\"\\"))},
      {SavedValue::ofCode(fourCharCode("pnam")), SavedValue::ofCode(codes::kMissingValue)},
      {SavedValue::ofText("list"), nested},
      {SavedValue::ofText("empty"), SavedValue::table()},
      {SavedValue(), SavedValue::ofBoolean(true)},
  });
  const std::string body = formatSavedBody(table);
  // This sequence closes the long comment around the block; inside the body it would end the
  // comment early and leave the rest to be read as Lua code.
  EXPECT_EQ(body.find("]==]"), std::string::npos);
  std::optional<SavedValue> parsed = parseSavedBody(body);
  ASSERT_TRUE(parsed) << body;
  // Formatting again compares all entries at once, but would miss a loss that happens the same way
  // both times. The single checks below look at the values themselves.
  EXPECT_EQ(formatSavedBody(*parsed), body);
  ASSERT_EQ(parsed->entries.size(), table.entries.size());
  // Without its sign the minimum reads 9223372036854775808, one more than the largest 64-bit
  // integer, so the kind is checked along with the value.
  const SavedValue& minimum = parsed->entries[0].value;
  EXPECT_EQ(minimum.kind, SavedValue::Kind::Integer);
  EXPECT_EQ(minimum.integer, std::numeric_limits<std::int64_t>::min());
  const SavedValue& zero = parsed->entries[1].value;
  EXPECT_EQ(zero.kind, SavedValue::Kind::Real);
  // -0.0 == 0.0 holds, so only the sign bit shows whether the minus survived.
  EXPECT_TRUE(std::signbit(zero.real));
  EXPECT_EQ(parsed->entries[3].value.real, 1e-310);
  EXPECT_EQ(parsed->entries[4].value.text, std::string("\0\x01\x7f]\xc3", 5));
  EXPECT_EQ(parsed->entries[5].value.code, fourCharCode("ab\"\\"));
}

TEST(SavedPropertiesTest, RealsReadBackAsReals) {
  // 3.0 and 100000.0 have no fraction and could be written like integers. 123456789012345678.0
  // lies past 2^53 and is really the nearest double, 123456789012345680.
  for (double value : {3.0, 100000.0, 1e21, 0.1, -2.5, 123456789012345678.0}) {
    SavedValue table = tableOf({{SavedValue::ofInteger(1), SavedValue::ofReal(value)}});
    std::optional<SavedValue> parsed = parseSavedBody(formatSavedBody(table));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->entries.size(), 1u);
    EXPECT_EQ(parsed->entries[0].value.kind, SavedValue::Kind::Real) << value;
    EXPECT_EQ(parsed->entries[0].value.real, value);
  }
}

TEST(SavedPropertiesTest, MalformedBodiesAreRefused) {
  // Each body breaks one rule, such as a code of three characters, an integer past 64 bits or a
  // raw line break in a text. The call to os.exit must be refused, not run.
  for (const char* body :
       {"", "1", "{", "{a = }", "{a 1}", "{a = 1,, b = 2}", "{bare}", "{{} = 1}", "{a = \"\\q\"}",
        "{a = \"\\x4\"}", "{a = code\"abc\"}", "{a = 12abc}", "{a = 99999999999999999999}",
        "{} trailing", "{a = \"line\nbreak\"}", "{a = os.exit(1)}"}) {
    EXPECT_FALSE(parseSavedBody(body)) << body;
  }
  // Both strings are balanced, so depth alone decides: 300 levels are refused, 100 are accepted.
  EXPECT_FALSE(parseSavedBody(std::string(300, '{') + std::string(300, '}')));
  EXPECT_TRUE(parseSavedBody(std::string(100, '{') + std::string(100, '}')));
}

}  // namespace
}  // namespace tarvel::lua
