/*
 * Runs the dictionary commands on a store of their own for each test and checks both the reply and
 * what the store holds afterwards. The commands take the store and a list of items, the dictionary
 * name first, then a key, a value, a default or an order name as the command needs, and an empty
 * optional means that there is no reply. Setup goes through DictsetValue, but checks of the
 * contents look into the store directly, because reading with a command can itself create a
 * dictionary.
 */
#include <gtest/gtest.h>

#include "commands/store/DictCommands.h"

namespace tarvel {
namespace {

ScriptValue text(const char* t) {
  return ScriptValue(t);
}
ScriptValue list(ScriptList items) {
  return ScriptValue(std::move(items));
}

class DictCommandsTest : public testing::Test {
 protected:
  ScriptVariableStore store;

  void set(const char* name, const char* key, ScriptValue value) {
    // Setting a value gives no reply, so a filled optional would be a failure here.
    EXPECT_FALSE(DictsetValue(store, {text(name), text(key), std::move(value)}));
  }
  // Goes past the commands, since DictgetValue would create the dictionary being looked for. Gives
  // null when there is none; otherwise the pointer leads into the store and should not be kept
  // across commands that change it.
  const ScriptRecord* dictionary(const char* name) const {
    const ScriptValue* value = store.scriptVarDic().find(RecordKey(name));
    return value ? &value->record() : nullptr;
  }
};

TEST_F(DictCommandsTest, SetThenGetAnswersTheValueAndReplacesAnEarlierOne) {
  set("vars", "n", ScriptValue::integer(1));
  set("vars", "n", text("two"));
  EXPECT_EQ(DictgetValue(store, {text("vars"), text("n")}), text("two"));
  // DictgetList answers the stored value as it is: a text is not wrapped in a list.
  EXPECT_EQ(DictgetList(store, {text("vars"), text("n")}), text("two"));
  // The second set replaced the value under the same key and did not add an entry.
  EXPECT_EQ(dictionary("vars")->size(), 1u);
}

TEST_F(DictCommandsTest, AbsentKeysAnswerTheDefaultMissingValueOrAnEmptyList) {
  EXPECT_EQ(DictgetValue(store, {text("vars"), text("never"), ScriptValue::integer(0)}),
            ScriptValue::integer(0));
  // Missing value is still a reply, unlike the empty optional given for a wrong number of items.
  EXPECT_EQ(DictgetValue(store, {text("vars"), text("never")}), ScriptValue::missing());
  // Items beyond the default are ignored.
  EXPECT_EQ(DictgetValue(store, {text("vars"), text("never"), text("d"), text("x")}), text("d"));
  // Without a key to answer from, DictgetList falls back to an empty list. It takes no default: a
  // third item makes it do nothing.
  EXPECT_EQ(DictgetList(store, {text("vars"), text("never")}), list({}));
}

TEST_F(DictCommandsTest, KeysMatchOnlyInTheSameLetterCase) {
  set("vars", "Key", text("upper"));
  EXPECT_EQ(DictgetValue(store, {text("vars"), text("key")}), ScriptValue::missing());
  EXPECT_EQ(DictgetValue(store, {text("vars"), text("Key")}), text("upper"));
}

TEST_F(DictCommandsTest, ReadingANewNameCreatesAnEmptyDictionary) {
  EXPECT_FALSE(dictionary("fresh"));
  // The reply is dropped, since only the side effect of the read is wanted.
  DictgetValue(store, {text("fresh"), text("k")});
  ASSERT_TRUE(dictionary("fresh"));
  EXPECT_TRUE(dictionary("fresh")->empty());
  EXPECT_EQ(DictallKeys(store, {text("fresh")}), list({}));
  // and it goes into the saved form as an empty dictionary
  const ScriptValue savedStore = store.valueForDefaults();
  // The pointer leads into savedStore, which is why the saved form is kept in a variable of its
  // own while saved is in use.
  const ScriptValue* saved = savedStore.record().find(RecordKey("fresh"));
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->isRecord() && saved->record().empty());
}

TEST_F(DictCommandsTest, WrongItemCountsDoNothingAndReplyNothing) {
  set("vars", "a", text("1"));
  struct Case {
    const char* label;
    // The commands listed below share this signature, so one table can hold them as plain function
    // pointers.
    std::optional<ScriptValue> (*command)(ScriptVariableStore&, const ScriptList&);
    ScriptList items;
  };
  // The number in each label is the count of items passed. DictallKeys and DictallValues appear
  // only with too few, because they ignore items after the order name.
  const Case cases[] = {
      {"setValue 2", DictsetValue, {text("vars"), text("a")}},
      {"setValue 4", DictsetValue, {text("vars"), text("a"), text("x"), text("y")}},
      {"getValue 1", DictgetValue, {text("vars")}},
      {"getList 1", DictgetList, {text("vars")}},
      {"getList 3", DictgetList, {text("vars"), text("a"), text("x")}},
      {"deleteValue 1", DictdeleteValue, {text("vars")}},
      {"deleteValue 3", DictdeleteValue, {text("vars"), text("a"), text("x")}},
      {"deleteAll 0", DictdeleteAllValue, {}},
      {"deleteAll 2", DictdeleteAllValue, {text("vars"), text("a")}},
      {"allKeys 0", DictallKeys, {}},
      {"allValues 0", DictallValues, {}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.command(store, c.items)) << c.label;
    // The cases share one store, so its content is checked after each of them and a change is
    // reported under the label of the command that made it.
    EXPECT_EQ(DictgetValue(store, {text("vars"), text("a")}), text("1")) << c.label;
    EXPECT_EQ(dictionary("vars")->size(), 1u) << c.label;
  }
}

TEST_F(DictCommandsTest, DeleteRemovesOneKeyDeleteAllEmptiesInitRemovesEverything) {
  set("a", "x", text("1"));
  set("a", "y", text("2"));
  set("b", "z", text("3"));
  EXPECT_FALSE(DictdeleteValue(store, {text("a"), text("x")}));
  EXPECT_EQ(DictallKeys(store, {text("a")}), list({text("y")}));
  EXPECT_FALSE(DictdeleteAllValue(store, {text("a")}));
  // Deleting all values empties the dictionary but keeps it under its name, so the store still
  // counts two. Dictinit below drops the dictionaries themselves and pays no heed to its items.
  ASSERT_TRUE(dictionary("a"));
  EXPECT_TRUE(dictionary("a")->empty());
  EXPECT_EQ(store.scriptVarDic().size(), 2u);
  EXPECT_FALSE(Dictinit(store, {text("ignored")}));
  EXPECT_TRUE(store.scriptVarDic().empty());
}

// The keys are set in the order b, C, a so that the three results differ: unsorted b C a, compare
// C a b, and a b C without regard to case. Each value repeats its key, so the same lists serve for
// DictallValues.
TEST_F(DictCommandsTest, AllKeysAndValuesFollowTheOrderName) {
  set("d", "b", text("b"));
  set("d", "C", text("C"));
  set("d", "a", text("a"));
  const ScriptValue unsorted = list({text("b"), text("C"), text("a")});
  EXPECT_EQ(DictallKeys(store, {text("d")}), unsorted);
  EXPECT_EQ(DictallKeys(store, {text("d"), text("")}), unsorted);
  // compare goes by character code, where the capital C (67) comes before a (97).
  EXPECT_EQ(DictallKeys(store, {text("d"), text("compare")}),
            list({text("C"), text("a"), text("b")}));
  EXPECT_EQ(DictallKeys(store, {text("d"), text("caseInsensitiveCompare")}),
            list({text("a"), text("b"), text("C")}));
  // Order names are compared exactly: the wrong letter case means no sorting.
  EXPECT_EQ(DictallKeys(store, {text("d"), text("CaseInsensitiveCompare")}), unsorted);
  EXPECT_EQ(DictallValues(store, {text("d"), text("compare"), text("extra")}),
            list({text("C"), text("a"), text("b")}));
  // An order name that is no text counts as none, and the values come back unsorted.
  EXPECT_EQ(DictallValues(store, {text("d"), ScriptValue::integer(3)}), unsorted);
}

TEST_F(DictCommandsTest, CodeNamesAndKeysStayCodesOtherValuesKeyByTheirTextForm) {
  const ScriptValue code = ScriptValue::code(fourCharCode("abcd"));
  EXPECT_FALSE(DictsetValue(store, {code, code, text("by code")}));
  EXPECT_EQ(DictgetValue(store, {code, code}), text("by code"));
  // The key is handed back as a code and has not turned into a text on the way.
  EXPECT_EQ(DictallKeys(store, {code}), list({code}));
  // A code and a text with the same four characters are different keys, so this lookup finds
  // nothing.
  EXPECT_EQ(DictgetValue(store, {code, text("abcd")}), ScriptValue::missing());
  // 1, 1.0 and "1" name the same key, as they are equal values.
  EXPECT_FALSE(DictsetValue(store, {text("n"), ScriptValue::integer(1), text("one")}));
  EXPECT_EQ(DictgetValue(store, {text("n"), ScriptValue::real(1.0)}), text("one"));
  EXPECT_EQ(DictgetValue(store, {text("n"), text("1")}), text("one"));
}

TEST_F(DictCommandsTest, StoredValuesKeepTheirKinds) {
  const ScriptValue values[] = {
      ScriptValue::missing(),
      ScriptValue::null(),
      ScriptValue::boolean(true),
      ScriptValue::real(2.5),
      list({text("a"), ScriptValue::integer(1)}),
      ScriptValue(ScriptRecord{{"k", text("v")}}),
  };
  // Each round overwrites the same key, so a value also has to replace one of another kind.
  for (const ScriptValue& value : values) {
    set("kinds", "v", value);
    auto answer = DictgetValue(store, {text("kinds"), text("v")});
    ASSERT_TRUE(answer);
    // Equality reaches across kinds, as with 1 and 1.0, so the kind is compared on its own.
    EXPECT_EQ(answer->kind(), value.kind());
    EXPECT_EQ(*answer, value);
  }
}

}  // namespace
}  // namespace tarvel
