/*
 * Checks DictHandle, which takes a record, an operation name and operands, and works on values
 * passed in rather than on stored variables. A usable call answers a pair: the record after the
 * operation, then the result, or a missing value where the operation has none. The table holds the
 * full expected pair for each call, and a second pass compares key order. A separate test covers
 * the calls that get no pair.
 */
#include <gtest/gtest.h>

#include "TestValues.h"
#include "commands/collections/HandleCommands.h"
#include "values/Description.h"

namespace tarvel {
namespace {

using namespace testvalues;

ScriptValue rec(std::initializer_list<ScriptRecord::Entry> entries) {
  return ScriptValue(ScriptRecord(entries));
}

// items is the complete parameter list: record, operation, operands. Note that setobjectforkey
// takes the value before the key.
struct RecordCase {
  const char* label;
  ScriptList items;
  ScriptValue reply;
};

TEST(DictHandleTest, RecordOperations) {
  const ScriptValue ab = rec({{"a", i(1)}, {"b", t("x")}});
  // Mixes a text key with a four-character code key; listing the keys must give the code back as a
  // code, not as text.
  ScriptRecord withCode{{"a", i(1)}};
  withCode.set(RecordKey::ofCode(fourCharCode("pnam")), i(1));
  // Operation names ignore case, but keys and the sort names do not: "Compare" leaves the values
  // unsorted. Matching values goes by number, so looking for 1 finds the integer 1 and the real
  // 1.0 but not the text "1". With "compare" capitals sort first, giving C, a, b; ignoring case
  // gives a, b, C.
  const RecordCase cases[] = {
      {"setobjectforkey",
       {rec({{"a", i(1)}}), t("setobjectforkey"), i(5), t("k")},
       pair(rec({{"a", i(1)}, {"k", i(5)}}), missing())},
      {"setobjectforkey replaces",
       {ab, t("setObjectForKey"), i(2), t("a")},
       pair(rec({{"a", i(2)}, {"b", t("x")}}), missing())},
      {"objectforkey", {ab, t("objectforkey"), t("b")}, pair(ab, t("x"))},
      {"objectforkey absent", {ab, t("objectforkey"), t("z")}, pair(ab, missing())},
      {"objectforkey case", {ab, t("objectforkey"), t("A")}, pair(ab, missing())},
      {"allkeysforobject",
       {rec({{"a", i(1)}, {"b", t("1")}, {"c", ScriptValue::real(1.0)}}), t("allkeysforobject"),
        i(1)},
       pair(rec({{"a", i(1)}, {"b", t("1")}, {"c", ScriptValue::real(1.0)}}), l({t("a"), t("c")}))},
      {"allkeysforobject code key",
       {ScriptValue(withCode), t("allkeysforobject"), i(1)},
       pair(ScriptValue(withCode), l({t("a"), ScriptValue::code(fourCharCode("pnam"))}))},
      {"removeobjectforkey",
       {ab, t("removeobjectforkey"), t("a")},
       pair(rec({{"b", t("x")}}), missing())},
      {"count", {ab, t("count")}, pair(ab, i(2))},
      {"setdict", {ab, t("setdict"), rec({{"z", i(0)}})}, pair(rec({{"z", i(0)}}), missing())},
      {"setdictionary text", {ab, t("setdictionary"), t("z")}, pair(ab, missing())},
      {"removeallobjects", {ab, t("removeallobjects")}, pair(rec({}), missing())},
      {"removeobjectsforkeys",
       {rec({{"a", i(1)}, {"b", i(2)}, {"c", i(3)}}), t("removeobjectsforkeys"),
        l({t("a"), t("c"), t("q")})},
       pair(rec({{"b", i(2)}}), missing())},
      {"removeobjectsforkeys text", {ab, t("removeobjectsforkeys"), t("a")}, pair(ab, missing())},
      {"allkeys unsorted",
       {rec({{"b", i(1)}, {"C", i(2)}, {"a", i(3)}}), t("allkeys")},
       pair(rec({{"b", i(1)}, {"C", i(2)}, {"a", i(3)}}), l({t("b"), t("C"), t("a")}))},
      {"allkeys compare",
       {rec({{"b", i(1)}, {"C", i(2)}, {"a", i(3)}}), t("allkeys"), t("compare")},
       pair(rec({{"b", i(1)}, {"C", i(2)}, {"a", i(3)}}), l({t("C"), t("a"), t("b")}))},
      {"allkeys case",
       {rec({{"b", i(1)}, {"C", i(2)}, {"a", i(3)}}), t("allkeys"), t("caseInsensitiveCompare")},
       pair(rec({{"b", i(1)}, {"C", i(2)}, {"a", i(3)}}), l({t("a"), t("b"), t("C")}))},
      {"allvalues compare",
       {rec({{"x", i(3)}, {"y", i(1)}}), t("allvalues"), t("compare")},
       pair(rec({{"x", i(3)}, {"y", i(1)}}), l({i(1), i(3)}))},
      {"allvalues wrong case",
       {rec({{"x", i(3)}, {"y", i(1)}}), t("allvalues"), t("Compare")},
       pair(rec({{"x", i(3)}, {"y", i(1)}}), l({i(3), i(1)}))},
      {"isequaltodictionary any order",
       {ab, t("isequaltodictionary"), rec({{"b", t("x")}, {"a", ScriptValue::real(1.0)}})},
       pair(ab, i(1))},
      {"isequaltorecord", {ab, t("isequaltorecord"), rec({{"a", i(1)}})}, pair(ab, i(0))},
      {"unknown", {ab, t("nope")}, pair(ab, missing())},
      {"empty list is an empty record",
       {l({}), t("setobjectforkey"), i(1), t("k")},
       pair(rec({{"k", i(1)}}), missing())},
  };
  for (const RecordCase& c : cases) {
    auto reply = DictHandle(c.items);
    ASSERT_TRUE(reply) << c.label;
    EXPECT_EQ(*reply, c.reply) << c.label << "\n got " << describe(*reply);
    // the record order of the changed copy matters too
    if (reply->isList() && c.reply.isList() && reply->list()[0].isRecord()) {
      const auto& got = reply->list()[0].record().entries();
      const auto& want = c.reply.list()[0].record().entries();
      // Must stop the test on a difference, since the loop below indexes both lists by the size of
      // one.
      ASSERT_EQ(got.size(), want.size()) << c.label;
      for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_EQ(got[k].first, want[k].first) << c.label;
    }
  }
}

// Fewer than two items give no reply. With enough items, a first item that is no record gives a
// bare missing value, not a pair.
TEST(DictHandleTest, TooFewItemsOrNoRecordAsFirstItem) {
  EXPECT_FALSE(DictHandle({}));
  EXPECT_FALSE(DictHandle({rec({})}));
  EXPECT_EQ(DictHandle({t("a"), t("count")}), missing());
  // Only an empty list passes as a record, as the last case of the table above shows; a list with
  // items does not.
  EXPECT_EQ(DictHandle({l({i(1)}), t("count")}), missing());
}

}  // namespace
}  // namespace tarvel
