// Hostile parameters: the command answers a neutral value and never fails the host.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "commands/regex/RegexCommand.h"
#include "values/Description.h"

namespace tarvel {
namespace {

// Each round wraps the value so far in a list of one item. Depth 0 is the bare text, depth 2 is a
// list in a list.
ScriptValue deepList(int depth) {
  ScriptValue value("x");
  for (int i = 0; i < depth; ++i) value = ScriptValue(ScriptList{value});
  return value;
}

// nested(2) is "((a))". The parentheses balance, so only the depth can be a reason to refuse the
// pattern.
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '(') + "a" +
         std::string(static_cast<std::size_t>(depth), ')');
}

// Holds only pattern and text. The test puts the operation name in front, and no expected value is
// needed because the rows share one answer.
struct HostileCase {
  ScriptList arguments;
};

// The cut keeps the row with 2000 nested lists from flooding the test output.
void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << describe(ScriptValue(c.arguments)).substr(0, 200);
}

class RegexHostileInput : public testing::TestWithParam<HostileCase> {};

// Wrong kinds of pattern or text, and patterns ICU refuses: missing value for every
// operation name.
TEST_P(RegexHostileInput, AnswersMissingValue) {
  for (const char* name : {"ismatched", "matchedlist", "capture", "split", "replace"}) {
    // A new copy for each name, since inserting into the same list again would pile the names up
    // in front of the pattern.
    ScriptList arguments = GetParam().arguments;
    arguments.insert(arguments.begin(), ScriptValue(name));
    auto reply = regex(arguments);
    ASSERT_TRUE(reply.has_value()) << name;
    EXPECT_TRUE(reply->isMissing()) << name << ": " << describe(*reply);
  }
}

// With the name in front each row has three items, the fewest that get a reply, so missing value
// comes from the items and not from their number. The first rows have a pattern or text of the
// wrong kind, the later ones patterns that do not compile. In "\xff(" the bad byte becomes a
// replacement character and the open parenthesis is still refused.
INSTANTIATE_TEST_SUITE_P(Table, RegexHostileInput,
                         testing::Values(HostileCase{{ScriptValue::integer(1), "1"}},
                                         HostileCase{{"a", ScriptValue::integer(1)}},
                                         HostileCase{{"a", ScriptValue::real(std::nan(""))}},
                                         HostileCase{{"a", ScriptValue::null()}},
                                         HostileCase{{ScriptValue::missing(), "a"}},
                                         HostileCase{{ScriptValue(ScriptList{"a"}), "a"}},
                                         HostileCase{{"a", ScriptValue(ScriptRecord{{"k", "v"}})}},
                                         HostileCase{{"a", deepList(2000)}},
                                         HostileCase{{"(", "("}}, HostileCase{{"[", "x"}},
                                         HostileCase{{"a**", "a"}}, HostileCase{{"\\", "\\"}},
                                         HostileCase{{"(?", "a"}}, HostileCase{{"\xff(", "\xff"}},
                                         HostileCase{{"a{99999999999}", "a"}}));

TEST(RegexHostileInput, OperationNamesOfTheWrongKindAnswerMissingValue) {
  // A name inside a list is not unwrapped, and a valid name with a broken byte behind it does not
  // count as that name.
  for (const ScriptValue& name :
       {ScriptValue::integer(1), ScriptValue::null(), ScriptValue::missing(),
        ScriptValue(ScriptList{"ismatched"}), ScriptValue(""), ScriptValue("ismatched\xff")}) {
    auto reply = regex({name, "a", "a"});
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->isMissing());
  }
}

TEST(RegexHostileInput, ExtraItemsAreIgnored) {
  // The match test has no use for a fourth item, so neither the empty text nor the null at the end
  // changes the answer.
  EXPECT_EQ(regex({"ismatched", "a", "a", "", "extra", ScriptValue::null()}),
            ScriptValue::integer(1));
}

TEST(RegexHostileInput, TemplatesOfTheWrongKindOrRefusedAnswerMissingValue) {
  EXPECT_TRUE(regex({"replace", "(a)", "a", ScriptValue::integer(1)})->isMissing());
  // An empty list is a template of the wrong kind. It is not taken for an omitted one, which would
  // delete the matches.
  EXPECT_TRUE(regex({"replace", "(a)", "a", ScriptValue(ScriptList{})})->isMissing());
  // Pattern and text match here, so missing value can only come from the template: there is no
  // group 7, and in the next case nothing follows the dollar sign.
  EXPECT_TRUE(regex({"replace", "(a)", "a", "$7"})->isMissing());
  EXPECT_TRUE(regex({"replace", "(a)", "a", "$"})->isMissing());
}

TEST(RegexHostileInput, HugeAndOddGroupNumbers) {
  // The numbers lie far outside any group range or are no numbers at all. Groups 0 and 1 of "(a)"
  // are both "a", so the check below accepts either valid group as well as missing value, and
  // rejects other replies.
  for (const ScriptValue& group :
       {ScriptValue::integer(std::numeric_limits<std::int64_t>::max()),
        ScriptValue::integer(std::numeric_limits<std::int64_t>::min()), ScriptValue::real(1e300),
        ScriptValue::real(-1e300), ScriptValue::real(std::nan("")),
        ScriptValue("99999999999999999999999"), ScriptValue("NaN"), ScriptValue(ScriptRecord{})}) {
    auto reply = regex({"capture", "(a)", "a", group});
    ASSERT_TRUE(reply.has_value());
    // NaN and texts without a number read as 0: the whole match.
    EXPECT_TRUE(reply->isMissing() || *reply == ScriptValue("a")) << describe(group);
  }
}

TEST(RegexHostileInput, DeeplyNestedPatternsDoNotCrash) {
  // Whether the greatest depth compiles is left open. A match or missing value will do, but 0
  // would be wrong, since a pattern that compiles does match "a".
  for (int depth : {100, 1000, 20000}) {
    auto reply = regex({"ismatched", nested(depth), "a"});
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(*reply == ScriptValue::integer(1) || reply->isMissing()) << depth;
  }
}

TEST(RegexHostileInput, RunawayBacktrackingStopsWithMissingValue) {
  // A run of 40 letters can be divided among the repeats of "(a+)+" in 2^39 ways, and the final b
  // makes each of them fail at "$". A plain backtracking search would try them all.
  const std::string text = std::string(40, 'a') + "b";
  // The steady clock does not jump when the system time is set, so the measured span stays true.
  auto started = std::chrono::steady_clock::now();
  auto reply = regex({"ismatched", "(a+)+$", text});
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(reply.has_value());
  // Giving up is not the same as finding nothing: 0 would claim that the text has no match.
  EXPECT_TRUE(reply->isMissing());
  EXPECT_LT(seconds, 30.0);  // bounded, not a speed goal: the search gives up
}

TEST(RegexHostileInput, LongTextsAndEmptyTexts) {
  // 1 << 20 is 1048576 characters, so the next calls make over a million match attempts,
  // replacements or cuts.
  const std::string longText(1 << 20, 'x');
  EXPECT_EQ(regex({"ismatched", "y", longText}), ScriptValue::integer(0));
  EXPECT_EQ(regex({"replace", "x", longText, ""}), ScriptValue(""));
  // Each piece between the cuts is empty, and empty pieces at the end are dropped, which leaves
  // nothing.
  EXPECT_EQ(regex({"split", "x", longText}), ScriptValue(ScriptList{}));
  // An empty text still has one position where "x*" matches, so the list holds one empty text.
  EXPECT_EQ(regex({"matchedlist", "x*", ""}), ScriptValue(ScriptList{""}));
  EXPECT_EQ(regex({"ismatched", "x*", ""}), ScriptValue::integer(1));
  EXPECT_EQ(regex({"capture", "x*", ""}), ScriptValue::missing());  // there is no group 1
  // An empty match is a match: group 0 gives an empty text here, not missing value.
  EXPECT_EQ(regex({"capture", "x*", "", ScriptValue::integer(0)}), ScriptValue(""));
  // ICU refuses an empty pattern.
  EXPECT_TRUE(regex({"ismatched", "", ""})->isMissing());
}

}  // namespace
}  // namespace tarvel
