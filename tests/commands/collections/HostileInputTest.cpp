// Every command of the store and of the list, record and number operations, fed hostile
// parameters: wrong kinds, too few and too many items, empty and invalid texts, huge
// numbers, NaN-like texts, deep nesting, patterns that backtrack badly. Each must answer
// its neutral value and come back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "commands/collections/HandleCommands.h"
#include "commands/collections/NumberCommands.h"
#include "commands/store/DictCommands.h"

namespace tarvel {
namespace {

// Wraps the text in a record for even steps and in a list for odd ones: depth 2 gives a list
// holding a record whose k is "core". Depth 200 therefore makes 100 layers of each kind, with a
// list outermost.
ScriptValue nested(int depth) {
  ScriptValue value("core");
  for (int d = 0; d < depth; ++d) {
    if (d % 2)
      value = ScriptValue(ScriptList{value});
    else
      value = ScriptValue(ScriptRecord{{"k", value}});
  }
  return value;
}

// The tests below pick from these by index, and the messages of the first one print that index, so
// adding or moving a value changes which combinations run.
std::vector<ScriptValue> hostileValues() {
  ScriptRecord codeKeys;
  codeKeys.set(RecordKey::ofCode(fourCharCode("pnam")), ScriptValue("x"));
  ScriptList many;
  // Only seven distinct numbers in 300 items, 0 to 5 appearing 43 times and 6 appearing 42 times,
  // so operations that drop or look for duplicates have plenty to do.
  for (int k = 0; k < 300; ++k) many.push_back(ScriptValue::integer(k % 7));
  // The two texts built with an explicit length hold invalid UTF-8 and an embedded zero byte;
  // without the length the second would end after "a". The pattern with nested repeats and the
  // long run of a's ending in b belong together: a backtracking matcher tries a huge number of
  // splits before it gives up.
  return {
      ScriptValue(""),
      ScriptValue("   "),
      ScriptValue(std::string("\xff\xfe\xc3", 3)),
      ScriptValue(std::string("a\0b", 3)),
      ScriptValue("nan"),
      ScriptValue("-inf"),
      ScriptValue("1e999999999"),
      ScriptValue("99999999999999999999999999999999999999999999"),
      ScriptValue("(a+)+$"),
      ScriptValue("(?<bad"),
      ScriptValue("$9$"),
      ScriptValue("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"),
      ScriptValue::integer(0),
      ScriptValue::integer(-1),
      ScriptValue::int64(std::numeric_limits<std::int64_t>::max()),
      ScriptValue::int64(std::numeric_limits<std::int64_t>::min()),
      ScriptValue::real(std::nan("")),
      ScriptValue::real(std::numeric_limits<double>::infinity()),
      ScriptValue::real(-0.0),
      ScriptValue::real(1e308),
      ScriptValue::real(5e-324),
      ScriptValue::boolean(true),
      ScriptValue::null(),
      ScriptValue::missing(),
      ScriptValue::code(0),
      ScriptValue(ScriptList{}),
      ScriptValue(ScriptRecord{}),
      ScriptValue(codeKeys),
      ScriptValue(many),
      nested(200),
  };
}

// The last three entries are no regular names: an empty text, a byte that is not valid UTF-8, and
// a known name in capitals.
const char* const kListOperations[] = {"objectatindex",
                                       "indexofobject",
                                       "containsobject",
                                       "count",
                                       "length",
                                       "pop",
                                       "shift",
                                       "push",
                                       "addobject",
                                       "unshift",
                                       "addobjectsfromarray",
                                       "addobjectsfromlist",
                                       "setlist",
                                       "setarray",
                                       "trim",
                                       "head",
                                       "tail",
                                       "removelastobject",
                                       "removeobject",
                                       "removeallobjects",
                                       "removeobjectsinarray",
                                       "removeobjectsinlist",
                                       "sort",
                                       "join",
                                       "uniq",
                                       "grep",
                                       "notgrep",
                                       "insertaftereveryitem",
                                       "insertbeforeeveryitem",
                                       "insertaftertheitem",
                                       "insertbefortheitem",
                                       "appendtexttoeveryitem",
                                       "prependtexttoeveryitem",
                                       "replacetexttoeveryitem",
                                       "isequaltoarray",
                                       "isequaltolist",
                                       "",
                                       "\xff",
                                       "PUSH"};
const char* const kRecordOperations[] = {"objectforkey",
                                         "allkeysforobject",
                                         "setobjectforkey",
                                         "removeobjectforkey",
                                         "count",
                                         "setdict",
                                         "setdictionary",
                                         "removeallobjects",
                                         "removeobjectsforkeys",
                                         "allkeys",
                                         "allvalues",
                                         "isequaltodictionary",
                                         "isequaltorecord",
                                         "",
                                         "\xff"};
// Used for both DictHandleNumber and DictHandleText, so each of them also meets names it does not
// know.
const char* const kNumberOperations[] = {"+", "-", "*", "/", "not", "append", "", "\xff"};

// An absent reply fails here, so this suits only calls with at least the two items that ListHandle
// and DictHandle need.
bool isPairOrMissing(const std::optional<ScriptValue>& reply) {
  return reply && (reply->isMissing() || (reply->isList() && reply->list().size() == 2));
}

TEST(HostileInputTest, ListAndRecordOperationsOnEveryHostileArgument) {
  const auto values = hostileValues();
  // The second receiver contains every hostile value, so each operation meets them as list items
  // as well as operands.
  const ScriptValue receivers[] = {ScriptValue(ScriptList{}),
                                   ScriptValue(ScriptList(values.begin(), values.end()))};
  for (const char* operation : kListOperations)
    for (const ScriptValue& receiver : receivers)
      for (std::size_t a = 0; a < values.size(); ++a) {
        // Pairs each operand with a different second one without trying all combinations. There
        // are 30 values and 7 shares no factor with 30, so every value serves once as the second
        // operand: a = 1 takes index 7, a = 5 takes index 35 % 30 = 5. A count divisible by 7
        // would break this.
        const ScriptValue& v2 = values[(a * 7) % values.size()];
        auto reply = ListHandle({receiver, ScriptValue(operation), values[a], v2});
        ASSERT_TRUE(isPairOrMissing(reply)) << operation << " " << a;
      }
  // Holds every hostile value under its own key, k0 to k29.
  ScriptRecord wide;
  for (std::size_t k = 0; k < values.size(); ++k)
    wide.set(RecordKey("k" + std::to_string(k)), values[k]);
  const ScriptValue records[] = {ScriptValue(ScriptRecord{}), ScriptValue(wide)};
  for (const char* operation : kRecordOperations)
    for (const ScriptValue& receiver : records)
      for (std::size_t a = 0; a < values.size(); ++a) {
        // 11 shares no factor with 30 either, so this also runs through all values, in another
        // order than for lists.
        const ScriptValue& v2 = values[(a * 11) % values.size()];
        auto reply = DictHandle({receiver, ScriptValue(operation), values[a], v2});
        ASSERT_TRUE(isPairOrMissing(reply)) << operation << " " << a;
      }
}

// Random direct parameters of every length, with operation names from the tables.
TEST(HostileInputTest, EveryCommandAnswersItsNeutralValue) {
  const auto values = hostileValues();
  // The fixed seed makes every run draw the same sequence, so a failing round can be repeated. The
  // standard fixes the output of mt19937, and plain remainders avoid the distributions, whose
  // results differ between libraries.
  std::mt19937 random(7);
  auto pick = [&] { return values[random() % values.size()]; };
  // Shared by all rounds on purpose: a command may find a variable that an earlier round stored
  // with a different kind of value.
  ScriptVariableStore store;
  for (int round = 0; round < 3000; ++round) {
    // Gives 0 to 6 items, so every command is called with too few as well as with more than it
    // needs.
    std::size_t count = random() % 7;
    ScriptList items;
    for (std::size_t k = 0; k < count; ++k) items.push_back(pick());
    // Names and keys from a small set, so that commands meet each other's variables.
    if (count > 0 && random() % 2) items[0] = ScriptValue("vars");
    if (count > 1 && random() % 2) items[1] = ScriptValue(random() % 2 ? "a" : "b");
    // Works on a copy, so each command starts from the same items. A list too short to have a
    // place for the operation is left alone, because the checks below depend on its length still
    // being count. The place is 2 after a variable name and key, and 1 after a passed value.
    auto withOperation = [&](const char* const* names, std::size_t size, std::size_t at) {
      ScriptList copy = items;
      if (copy.size() > at) copy[at] = ScriptValue(names[random() % size]);
      return copy;
    };
    SCOPED_TRACE("round " + std::to_string(round) + " items " + std::to_string(count));
    // the store
    EXPECT_FALSE(DictsetValue(store, items));
    EXPECT_FALSE(DictdeleteValue(store, items));
    EXPECT_FALSE(DictdeleteAllValue(store, items));
    // Two items are enough for a reply, whatever they are and whether or not anything is stored
    // under them.
    EXPECT_EQ(DictgetValue(store, items).has_value(), count >= 2);
    auto list = DictgetList(store, items);
    // Stricter than DictgetValue: one item too many also means no reply.
    EXPECT_EQ(list.has_value(), count == 2);
    auto keys = DictallKeys(store, items);
    EXPECT_EQ(keys.has_value(), count >= 1);
    if (keys) {
      EXPECT_TRUE(keys->isList());
    }
    auto allValues = DictallValues(store, items);
    // Only the kind of a reply is checked here; whether there is one is not tied to the number of
    // items.
    if (allValues) {
      EXPECT_TRUE(allValues->isList());
    }
    // operations on stored variables
    auto number =
        DictHandleNumber(store, withOperation(kNumberOperations, std::size(kNumberOperations), 2));
    // From three items on there must be a reply, even for an unknown operation or a variable that
    // holds no number; it may then be a missing value.
    EXPECT_EQ(number.has_value(), count >= 3);
    if (number) {
      EXPECT_TRUE(number->isMissing() || number->isReal() || number->isInteger());
    }
    auto text =
        DictHandleText(store, withOperation(kNumberOperations, std::size(kNumberOperations), 2));
    EXPECT_EQ(text.has_value(), count >= 3);
    if (text) {
      EXPECT_TRUE(text->isMissing() || text->isText());
    }
    auto storedList =
        DictHandleList(store, withOperation(kListOperations, std::size(kListOperations), 2));
    // With three or more items the reply is left open, and the test asks only that the call
    // returns.
    if (count < 3) {
      EXPECT_FALSE(storedList);
    }
    auto storedRecord =
        DictHandleDict(store, withOperation(kRecordOperations, std::size(kRecordOperations), 2));
    if (count < 3) {
      EXPECT_FALSE(storedRecord);
    }
    // operations on passed values
    auto listReply = ListHandle(withOperation(kListOperations, std::size(kListOperations), 1));
    // Two items are enough here, since the list itself comes first instead of a variable name and
    // a key.
    if (count < 2) {
      EXPECT_FALSE(listReply);
    } else {
      EXPECT_TRUE(isPairOrMissing(listReply));
    }
    auto recordReply =
        DictHandle(withOperation(kRecordOperations, std::size(kRecordOperations), 1));
    if (count < 2) {
      EXPECT_FALSE(recordReply);
    } else {
      EXPECT_TRUE(isPairOrMissing(recordReply));
    }
    if (round % 500 == 499) {
      EXPECT_FALSE(Dictinit(store, items));
    }
  }
  // What the store holds can still be saved and read back.
  ScriptVariableStore reloaded;
  reloaded.loadFromDefaultsValue(store.valueForDefaults());
  EXPECT_EQ(reloaded.scriptVarDic().size(), store.scriptVarDic().size());
}

}  // namespace
}  // namespace tarvel
