/*
 * Sends the regex command argument lists as a script would and compares its replies. A table pairs
 * each list (operation name, pattern, text, then an optional group or template) with the expected
 * value, and one parameterised test runs every row twice, so that a cached pattern has to answer
 * like a newly compiled one. The remaining tests separate two outcomes that are easily confused: a
 * list that is too short gives no reply at all, while an unknown operation is answered with
 * missing value.
 */
#include <gtest/gtest.h>

#include "commands/regex/RegexCommand.h"
#include "values/Description.h"

namespace tarvel {
namespace {

const ScriptValue kMissing = ScriptValue::missing();

// Taking an initializer_list lets plain texts and script values stand mixed in the table, and
// list({}) is the empty list.
ScriptValue list(std::initializer_list<ScriptValue> items) {
  return ScriptValue(ScriptList(items));
}
ScriptValue integer(std::int64_t value) {
  return ScriptValue::integer(value);
}

struct RegexCase {
  ScriptList arguments;
  ScriptValue expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RegexCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const RegexCase& c, std::ostream* out) {
  *out << describe(ScriptValue(c.arguments));
}

class RegexCommandCases : public testing::TestWithParam<RegexCase> {};

TEST_P(RegexCommandCases, AnswersExpectedValue) {
  auto reply = regex(GetParam().arguments);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, GetParam().expected) << describe(*reply);
  // The same value with a warm cache as with the first compile.
  EXPECT_EQ(regex(GetParam().arguments), reply);
}

// Long and short operation names answer alike, in either letter case. Without a number capture
// takes group 1. A single number gives a single value, while a list gives a list of the same
// length, even when nothing matches. split keeps empty pieces at the start and in the middle but
// drops those at the end: ",a,," gives "" and "a". replace without a template deletes the matches,
// so "a1b2" becomes "ab".
INSTANTIATE_TEST_SUITE_P(
    PartExamples, RegexCommandCases,
    testing::Values(
        RegexCase{{"ismatched", "b+", "abbc"}, integer(1)},
        RegexCase{{"IsMatched", "^b", "abc"}, integer(0)},
        RegexCase{{"ismatchedbyregex", "c$", "abc"}, integer(1)},
        RegexCase{{"ismatched", "(?i)ABC", "xabcx"}, integer(1)},
        RegexCase{{"ismatched", "ABC", "xabcx"}, integer(0)},
        // "^" anchors at the start of the text only, "." stops at a line end.
        RegexCase{{"ismatched", "^b", "a\nb"}, integer(0)},
        RegexCase{{"ismatched", "a.b", "a\nb"}, integer(0)},
        RegexCase{{"ismatched", "(?m)^b", "a\nb"}, integer(1)},
        RegexCase{{"matchedlist", "[0-9]+", "a1b22c333"}, list({"1", "22", "333"})},
        RegexCase{{"componentsmatchedbyregex", "[0-9]+", "abc"}, list({})},
        RegexCase{{"matchedlist", "aa", "aaaaa"}, list({"aa", "aa"})},
        RegexCase{{"capture", "(\\w+)=(\\w+)", "x key=val y"}, "key"},
        RegexCase{{"capture", "(\\w+)=(\\w+)", "x key=val y", integer(2)}, "val"},
        RegexCase{{"capture", "(\\w+)=(\\w+)", "x key=val y", integer(0)}, "key=val"},
        RegexCase{{"capture", "(\\w+)=(\\w+)", "x key=val y", "2"}, "val"},
        RegexCase{
            {"stringbymatching", "(\\w+)=(\\w+)", "x key=val y", list({integer(2), integer(1)})},
            list({"val", "key"})},
        RegexCase{{"capture", "z", "abc"}, kMissing},
        RegexCase{{"capture", "z", "abc", list({integer(0), integer(1)})},
                  list({kMissing, kMissing})},
        RegexCase{{"capture", "a(x)?", "abc"}, kMissing},
        RegexCase{{"capture", "a(x)?", "abc", list({integer(0), integer(1)})},
                  list({"a", kMissing})},
        RegexCase{{"capture", "(a)", "abc", integer(2)}, kMissing},
        RegexCase{{"capture", "(a)", "abc", integer(-1)}, kMissing},
        // Items are read as integers: a text without a number is 0, a list has no number.
        RegexCase{{"capture", "(a)", "abc", list({integer(5), integer(1), "x", list({})})},
                  list({kMissing, "a", "a", kMissing})},
        RegexCase{{"capture", "(é+)", "aééb"}, "éé"},
        RegexCase{{"split", ",\\s*", "a, b,c"}, list({"a", "b", "c"})},
        RegexCase{{"split", ",", ",a,,"}, list({"", "a"})},
        RegexCase{{"split", ",", "a,,b"}, list({"a", "", "b"})},
        RegexCase{{"split", ",", ",,"}, list({})}, RegexCase{{"split", ",", ""}, list({})},
        RegexCase{{"componentsseparatedbyregex", ";", "abc"}, list({"abc"})},
        RegexCase{{"replace", "(\\d+)", "a1b2", "[$1]"}, "a[1]b[2]"},
        RegexCase{{"replace", "(\\d+)", "a1b2"}, "ab"},
        RegexCase{{"replace", "\\d", "abc", "x"}, "abc"},
        RegexCase{{"replace", "b", "abc", "\\$1"}, "a$1c"},
        RegexCase{{"stringbyreplacingoccurrencesofregex", "(\\w)(\\w)", "ab cd", "$2$1"}, "ba dc"},
        RegexCase{{"frobnicate", "a", "a"}, kMissing}));

TEST(RegexCommand, FewerThanThreeItemsGiveNoReply) {
  EXPECT_FALSE(regex({}).has_value());
  EXPECT_FALSE(regex({"ismatched"}).has_value());
  EXPECT_FALSE(regex({"ismatched", "a"}).has_value());
  // The count is looked at before the name: with a third item the same unknown name is answered
  // with missing value.
  EXPECT_FALSE(regex({"frobnicate", "a"}).has_value());
}

TEST(RegexCommand, RepliesIntegersForTheMatchTest) {
  auto reply = regex({"ismatched", "b", "abc"});
  ASSERT_TRUE(reply && reply->isInteger());
  // Pins the stored form as well as the number: the reply is a 32-bit integer, not a boolean or a
  // wider type.
  EXPECT_EQ(reply->storage(), ScriptValue::Storage::Int32);
}

}  // namespace
}  // namespace tarvel
