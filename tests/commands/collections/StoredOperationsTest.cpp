/*
 * Exercises the commands that apply list, record, number and text operations to a value kept in a
 * ScriptVariableStore under an outer and an inner key. Each test starts with an empty store, fills
 * it through DictsetValue or lets an operation create the value, and then checks both the reply
 * and what DictgetValue finds afterwards. The reply holds only the operation's result, since the
 * changed value stays in the store. An empty optional means no reply and is distinct from a reply
 * of missing value.
 */
#include <gtest/gtest.h>

#include "TestValues.h"
#include "commands/collections/HandleCommands.h"
#include "commands/collections/NumberCommands.h"
#include "commands/store/DictCommands.h"

namespace tarvel {
namespace {

using namespace testvalues;

class StoredOperationsTest : public testing::Test {
 protected:
  ScriptVariableStore store;
  std::optional<ScriptValue> get(const char* key) {
    return DictgetValue(store, {t("vars"), t(key)});
  }
  void set(const char* key, ScriptValue value) {
    DictsetValue(store, {t("vars"), t(key), std::move(value)});
  }
  // Works on the fixed key "queue", so a test that prepares a value for it must set that key.
  std::optional<ScriptValue> list(std::initializer_list<ScriptValue> rest) {
    ScriptList items{t("vars"), t("queue")};
    items.insert(items.end(), rest);
    return DictHandleList(store, items);
  }
  std::optional<ScriptValue> number(const char* key, const char* operation,
                                    std::optional<ScriptValue> operand) {
    ScriptList items{t("vars"), t(key), t(operation)};
    // Without an operand the item is left out altogether, which is not the same as sending a null
    // or missing value.
    if (operand) items.push_back(*operand);
    return DictHandleNumber(store, items);
  }
};

// The first push creates the list under the absent key. Shifting out the last item leaves an empty
// list there and does not remove the key.
TEST_F(StoredOperationsTest, PushThenShiftOnAnEmptyStore) {
  EXPECT_EQ(list({t("push"), t("job1")}), missing());
  EXPECT_EQ(get("queue"), l({t("job1")}));
  EXPECT_EQ(list({t("shift")}), t("job1"));
  EXPECT_EQ(get("queue"), l({}));
  EXPECT_EQ(list({t("shift")}), missing());
}

TEST_F(StoredOperationsTest, ListOperationsWorkOnTheStoredListItself) {
  set("queue", l({t("a")}));
  // The address of the list object is compared, not that of its items, which may move when the
  // list grows. The same address after the push shows that the list was changed in place and not
  // replaced by a copy.
  const ScriptList* before =
      &store.scriptVarDic().find(RecordKey("vars"))->record().find(RecordKey("queue"))->list();
  list({t("push"), t("b")});
  const ScriptValue* stored =
      store.scriptVarDic().find(RecordKey("vars"))->record().find(RecordKey("queue"));
  EXPECT_EQ(&stored->list(), before);
  EXPECT_EQ(*stored, l({t("a"), t("b")}));
}

// The counterpart of the test above: here the variable shared still refers to the list, so the
// push must work on a copy of it.
TEST_F(StoredOperationsTest, AListSharedWithTheScriptIsCopiedBeforeItChanges) {
  ScriptValue shared = l({t("a")});
  set("queue", shared);
  list({t("push"), t("b")});
  EXPECT_EQ(shared, l({t("a")}));
  EXPECT_EQ(get("queue"), l({t("a"), t("b")}));
}

TEST_F(StoredOperationsTest, WrongKindRepliesNothingAndChangesNothing) {
  set("queue", t("text"));
  EXPECT_FALSE(list({t("push"), t("b")}));
  EXPECT_EQ(get("queue"), t("text"));
  EXPECT_FALSE(DictHandleDict(store, {t("vars"), t("queue"), t("count")}));
  EXPECT_EQ(get("queue"), t("text"));
  set("r", ScriptValue(ScriptRecord{{"k", i(1)}}));
  EXPECT_FALSE(DictHandleList(store, {t("vars"), t("r"), t("count")}));
}

// The empty list or record is put under an absent key even when the operation name turns out to be
// unknown.
TEST_F(StoredOperationsTest, UnknownOperationOnAbsentKeyLeavesAnEmptyCollection) {
  EXPECT_EQ(DictHandleList(store, {t("vars"), t("l"), t("nope")}), missing());
  EXPECT_EQ(get("l"), l({}));
  EXPECT_EQ(DictHandleDict(store, {t("vars"), t("d"), t("nope")}), missing());
  ASSERT_TRUE(get("d")->isRecord());
  EXPECT_TRUE(get("d")->record().empty());
}

// Outer key, inner key and operation name are the least a command needs, so two items are still
// too few.
TEST_F(StoredOperationsTest, TooFewItemsReplyNothing) {
  for (auto command : {DictHandleList, DictHandleDict, DictHandleNumber, DictHandleText}) {
    EXPECT_FALSE(command(store, {t("vars"), t("k")}));
    EXPECT_FALSE(command(store, {}));
  }
  EXPECT_FALSE(get("k")->isList());  // nothing was created under the key
}

// setobjectforkey takes the value first and the key second, so 5 is stored under k.
TEST_F(StoredOperationsTest, StoredRecordChangesInPlace) {
  EXPECT_EQ(DictHandleDict(store, {t("vars"), t("d"), t("setobjectforkey"), i(5), t("k")}),
            missing());
  EXPECT_EQ(DictHandleDict(store, {t("vars"), t("d"), t("objectforkey"), t("k")}), i(5));
  EXPECT_EQ(DictHandleDict(store, {t("vars"), t("d"), t("count")}), i(1));
  // An empty table stored by a script comes as an empty list and works as a record.
  set("e", l({}));
  EXPECT_EQ(DictHandleDict(store, {t("vars"), t("e"), t("count")}), i(0));
}

// Arithmetic gives a real even for integers, and an absent variable counts as 0. "not" gives the
// integer 0 or 1 and stores it, so 2 becomes 0 and then 1. A text operand may have spaces around
// its number.
TEST_F(StoredOperationsTest, NumbersAddUpAsDecimals) {
  EXPECT_EQ(number("n", "+", i(1)), ScriptValue::real(1));
  EXPECT_TRUE(get("n")->isReal());
  EXPECT_EQ(number("n", "+", i(1)), ScriptValue::real(2));
  EXPECT_EQ(number("n", "not", std::nullopt), i(0));
  EXPECT_EQ(get("n"), i(0));
  EXPECT_EQ(number("n", "not", std::nullopt), i(1));
  set("x", ScriptValue::real(0.1));
  // Adding these as doubles would give 0.30000000000000004, so the comparison holds only when the
  // sum is worked out in decimals.
  EXPECT_EQ(number("x", "+", ScriptValue::real(0.2)), ScriptValue::real(0.3));
  set("y", ScriptValue::real(1.1));
  EXPECT_EQ(number("y", "*", ScriptValue::real(1.1)), ScriptValue::real(1.21));
  EXPECT_EQ(number("z", "-", std::nullopt), ScriptValue::real(0));  // absent operand is 0
  EXPECT_EQ(number("w", "+", t(" 2.5 ")), ScriptValue::real(2.5));
}

TEST_F(StoredOperationsTest, ChainedOperationsKeepAllDecimalDigits) {
  set("big", ScriptValue::int64(9007199254740993));  // 2^53 + 1, no double holds it
  // These steps return to the starting value only if its digits survive between calls. Rounded to
  // a double it would be 2^53, and the subtraction below would give 0 instead of 1.
  number("big", "+", i(0));
  number("big", "*", i(1000));
  number("big", "/", i(1000));
  EXPECT_EQ(number("big", "-", ScriptValue::int64(9007199254740992)), ScriptValue::real(1));
  number("third", "+", i(1));
  number("third", "/", i(3));
  EXPECT_EQ(number("third", "*", i(3)), ScriptValue::real(1));  // 0.99..9 (38 nines)
  // The stored number compares equal to 1 as a double, but the next operation still starts from
  // the 38 nines, so the tiny difference appears.
  EXPECT_EQ(number("third", "-", i(1)), ScriptValue::real(-1e-38));
  // Setting the variable again drops the exact digits of the earlier result.
  number("q", "+", i(1));
  number("q", "/", i(3));
  set("q", ScriptValue::real(1.0 / 3.0));
  // The double 1.0 / 3.0 is taken as a decimal with 16 threes, so three times it is
  // 0.9999999999999999.
  EXPECT_EQ(number("q", "*", i(3)), ScriptValue::real(0.9999999999999999));
  EXPECT_EQ(number("q", "-", i(1)), ScriptValue::real(-1e-16));
}

// A failed operation replies missing value, not an empty optional, and the variable keeps both its
// value and its kind. The limit on size lies below that of a double: 7 times 1e300 would fit in
// one but fails here, as does 9e164 times 10. A text is accepted as an operand but not as the
// variable, so "12" stays a text.
TEST_F(StoredOperationsTest, FailedNumberOperationsAnswerMissingAndKeepTheVariable) {
  set("n", i(7));
  struct Case {
    const char* operation;
    std::optional<ScriptValue> operand;
  };
  const Case cases[] = {
      {"/", i(0)},
      {"/", ScriptValue::real(-0.0)},
      {"+", t("abc")},
      {"+", t("")},
      {"+", t("nan")},
      {"+", l({i(1)})},
      {"+", ScriptValue::null()},
      {"+", ScriptValue::real(std::numeric_limits<double>::infinity())},
      {"*", ScriptValue::real(1e300)},
      {"%", i(2)},
      {"", i(1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(number("n", c.operation, c.operand), missing()) << c.operation;
    EXPECT_EQ(get("n"), i(7)) << c.operation;
  }
  set("huge", ScriptValue::real(9e164));
  EXPECT_EQ(number("huge", "*", i(10)), missing());
  EXPECT_EQ(get("huge"), ScriptValue::real(9e164));
  set("text", t("12"));
  EXPECT_EQ(number("text", "+", i(1)), missing());
  EXPECT_EQ(get("text"), t("12"));
}

// The reply is the whole text after appending, not just the added part. An absent text adds
// nothing, and the integer 1 is added as "1". A list operand, an unknown operation or a variable
// holding a number gives missing value and changes nothing.
TEST_F(StoredOperationsTest, TextsAppend) {
  ScriptList items{t("vars"), t("log"), t("append"), t("abc")};
  EXPECT_EQ(DictHandleText(store, items), t("abc"));
  EXPECT_EQ(DictHandleText(store, items), t("abcabc"));
  EXPECT_EQ(DictHandleText(store, {t("vars"), t("log"), t("APPEND"), i(1)}), t("abcabc1"));
  EXPECT_EQ(DictHandleText(store, {t("vars"), t("log"), t("append")}), t("abcabc1"));
  EXPECT_EQ(DictHandleText(store, {t("vars"), t("log"), t("prepend"), t("x")}), missing());
  EXPECT_EQ(DictHandleText(store, {t("vars"), t("log"), t("append"), l({})}), missing());
  EXPECT_EQ(get("log"), t("abcabc1"));
  set("n", i(1));
  EXPECT_EQ(DictHandleText(store, {t("vars"), t("n"), t("append"), t("x")}), missing());
  EXPECT_EQ(get("n"), i(1));
}

}  // namespace
}  // namespace tarvel
