/*
 * Feeds ListHandle tables of item lists and compares each whole reply with an expected one. The
 * items are a list, an operation name and the operation's arguments; the reply is a two-item list
 * holding the list as it stands after the operation and then the operation's result, or missing
 * value where the operation has none. The tables go through runCases, while the later tests call
 * ListHandle directly to check that its input stays unchanged and what it answers to too few items
 * or to a first item that is no list. The last test covers lowercaseStringArray on its own.
 */
#include <gtest/gtest.h>

#include "TestValues.h"
#include "commands/collections/HandleCommands.h"
#include "commands/collections/ListOperations.h"
#include "values/Description.h"

namespace tarvel {
namespace {

using namespace testvalues;

// The label is the only thing that tells one row from another in a failure message, because the
// rows share the same assertion lines.
struct ListCase {
  const char* label;
  ScriptList items;
  ScriptValue reply;
};

void runCases(const std::vector<ListCase>& cases) {
  for (const ListCase& c : cases) {
    auto reply = ListHandle(c.items);
    // An empty optional must not be dereferenced, so this check ends runCases and skips the
    // remaining rows. A mere mismatch below lets the loop go on to the next row.
    ASSERT_TRUE(reply) << c.label;
    EXPECT_EQ(*reply, c.reply) << c.label << "\n got " << describe(*reply);
  }
}

// Positions count from 1, and negative ones count from the end: in the three items of abc, 1 gives
// a, -1 gives c and -3 gives a, while 0, 4 and -4 lie outside and give missing value. A text such
// as "2" works as a position. INT64_MIN has its own row because its negation does not fit in 64
// bits, so turning it into a count from the end must not overflow.
TEST(ListHandleTest, ReadingOperations) {
  const ScriptValue abc = l({t("a"), t("b"), t("c")});
  // Operation names match in any letter case ("LENGTH"), but the texts searched for do not, so "C"
  // is not found in abc. Numbers are equal by value and never equal to texts: looking for 1.0
  // passes over the text "1" and finds the integer 1 at position 2. An item that is not found
  // gives -1, not missing value. When joining, a real without a fraction is written as an integer,
  // so 3.0 becomes "3".
  runCases({
      {"objectatindex 1", {abc, t("objectatindex"), i(1)}, pair(abc, t("a"))},
      {"objectatindex -1", {abc, t("objectatindex"), i(-1)}, pair(abc, t("c"))},
      {"objectatindex -3", {abc, t("objectatindex"), i(-3)}, pair(abc, t("a"))},
      {"objectatindex 0", {abc, t("objectatindex"), i(0)}, pair(abc, missing())},
      {"objectatindex 4", {abc, t("objectatindex"), i(4)}, pair(abc, missing())},
      {"objectatindex -4", {abc, t("objectatindex"), i(-4)}, pair(abc, missing())},
      {"objectatindex text 2", {abc, t("objectatindex"), t("2")}, pair(abc, t("b"))},
      {"objectatindex absent", {abc, t("objectatindex")}, pair(abc, missing())},
      {"objectatindex huge",
       {abc, t("objectatindex"), ScriptValue::int64(INT64_MIN)},
       pair(abc, missing())},
      {"indexofobject z",
       {l({t("a"), t("b")}), t("indexofobject"), t("z")},
       pair(l({t("a"), t("b")}), i(-1))},
      {"indexofobject b",
       {l({t("a"), t("b")}), t("indexofobject"), t("b")},
       pair(l({t("a"), t("b")}), i(2))},
      {"indexofobject 1.0 finds 1",
       {l({t("1"), i(1)}), t("indexOfObject"), ScriptValue::real(1.0)},
       pair(l({t("1"), i(1)}), i(2))},
      {"containsobject", {abc, t("containsobject"), t("c")}, pair(abc, i(1))},
      {"containsobject case", {abc, t("containsobject"), t("C")}, pair(abc, i(0))},
      {"count", {abc, t("count")}, pair(abc, i(3))},
      {"length", {abc, t("LENGTH")}, pair(abc, i(3))},
      {"join", {l({t("a"), t("b")}), t("join"), t(", ")}, pair(l({t("a"), t("b")}), t("a, b"))},
      {"join numbers",
       {l({i(1), ScriptValue::real(2.5), ScriptValue::real(3.0)}), t("join"), t("-")},
       pair(l({i(1), ScriptValue::real(2.5), ScriptValue::real(3.0)}), t("1-2.5-3"))},
      {"join empty", {l({}), t("join"), t(",")}, pair(l({}), t(""))},
      {"isequaltoarray", {abc, t("isequaltoarray"), abc}, pair(abc, i(1))},
      {"isequaltolist", {abc, t("isequaltolist"), l({t("a")})}, pair(abc, i(0))},
      {"isequaltoarray text", {abc, t("isequaltoarray"), t("abc")}, pair(abc, i(0))},
      {"unknown", {abc, t("frobnicate"), t("x")}, pair(abc, missing())},
  });
}

// pop and shift reply with the item they take out, while removelastobject takes out the same item
// as pop and replies missing value. addobject adds a list as one nested item, but
// addobjectsfromarray adds its items one by one. A push without an argument adds an empty text,
// whereas an operation that needs a list and gets a text leaves the list as it was.
TEST(ListHandleTest, AddingAndRemoving) {
  const ScriptValue ab = l({t("a"), t("b")});
  // Removal takes out each equal item, not just the first: removing 1 from 1, 1.0 and "1" leaves
  // only the text. uniq keeps the first of equal items and the order of the rest; the boolean true
  // counts as equal to 1, so 1, 1.0, true, 2 becomes 1, 2. Nested lists are compared by their
  // contents.
  runCases({
      {"pop", {ab, t("pop")}, pair(l({t("a")}), t("b"))},
      {"pop empty", {l({}), t("pop")}, pair(l({}), missing())},
      {"shift", {ab, t("shift")}, pair(l({t("b")}), t("a"))},
      {"shift empty", {l({}), t("shift")}, pair(l({}), missing())},
      {"push", {ab, t("push"), t("c")}, pair(l({t("a"), t("b"), t("c")}), missing())},
      {"push absent", {ab, t("push")}, pair(l({t("a"), t("b"), t("")}), missing())},
      {"addobject list", {ab, t("addobject"), ab}, pair(l({t("a"), t("b"), ab}), missing())},
      {"unshift", {ab, t("unshift"), t("z")}, pair(l({t("z"), t("a"), t("b")}), missing())},
      {"addobjectsfromarray",
       {ab, t("addobjectsfromarray"), l({t("c"), t("d")})},
       pair(l({t("a"), t("b"), t("c"), t("d")}), missing())},
      {"addobjectsfromlist text", {ab, t("addobjectsfromlist"), t("c")}, pair(ab, missing())},
      {"setlist", {ab, t("setlist"), l({i(1)})}, pair(l({i(1)}), missing())},
      {"setarray text", {ab, t("setarray"), t("x")}, pair(ab, missing())},
      {"removelastobject", {ab, t("removelastobject")}, pair(l({t("a")}), missing())},
      {"removelastobject empty", {l({}), t("removelastobject")}, pair(l({}), missing())},
      {"removeobject",
       {l({t("x"), t("y"), t("x")}), t("removeobject"), t("x")},
       pair(l({t("y")}), missing())},
      {"removeobject number",
       {l({i(1), ScriptValue::real(1.0), t("1")}), t("removeobject"), i(1)},
       pair(l({t("1")}), missing())},
      {"removeallobjects", {ab, t("removeallobjects")}, pair(l({}), missing())},
      {"removeobjectsinarray",
       {l({t("a"), t("b"), t("c"), t("a")}), t("removeobjectsinarray"), l({t("a"), t("c")})},
       pair(l({t("b")}), missing())},
      {"removeobjectsinlist numbers",
       {l({i(1), i(2), ScriptValue::real(3.0)}), t("removeobjectsinlist"),
        l({ScriptValue::real(1.0), i(3)})},
       pair(l({i(2)}), missing())},
      {"uniq", {l({t("x"), i(1), t("x")}), t("uniq")}, pair(l({t("x"), i(1)}), missing())},
      {"uniq numbers",
       {l({i(1), ScriptValue::real(1.0), ScriptValue::boolean(true), i(2)}), t("uniq")},
       pair(l({i(1), i(2)}), missing())},
      {"uniq lists",
       {l({l({t("a")}), l({t("a")}), l({t("b")})}), t("uniq")},
       pair(l({l({t("a")}), l({t("b")})}), missing())},
  });
}

// An absent count works as 0 and empties the list, but a count that is negative, too large or a
// list leaves it unchanged. With 1 to 4, tail 2 keeps 3 and 4, and trim 3 keeps the first three
// just as head would.
TEST(ListHandleTest, HeadTailAndTrim) {
  const ScriptValue numbers = l({i(1), i(2), i(3), i(4)});
  runCases({
      {"head 2", {numbers, t("head"), i(2)}, pair(l({i(1), i(2)}), missing())},
      {"trim 3", {numbers, t("trim"), i(3)}, pair(l({i(1), i(2), i(3)}), missing())},
      {"tail 2", {numbers, t("tail"), i(2)}, pair(l({i(3), i(4)}), missing())},
      {"head no count", {numbers, t("head")}, pair(l({}), missing())},
      {"tail 0", {numbers, t("tail"), i(0)}, pair(l({}), missing())},
      {"head 9", {numbers, t("head"), i(9)}, pair(numbers, missing())},
      {"head -1", {numbers, t("head"), i(-1)}, pair(numbers, missing())},
      {"tail -1", {numbers, t("tail"), i(-1)}, pair(numbers, missing())},
      {"head list", {numbers, t("head"), l({})}, pair(numbers, missing())},
  });
}

// Inserting around a given item replies with the number of insertions: x occurs twice in x, y, x,
// so the result is 2, and an item that does not occur gives 0 with the list unchanged. Inserting
// around every item replies missing value instead.
TEST(ListHandleTest, Inserting) {
  const ScriptValue xyx = l({t("x"), t("y"), t("x")});
  runCases({
      {"insertaftertheitem",
       {xyx, t("insertaftertheitem"), t("x"), t("-")},
       pair(l({t("x"), t("-"), t("y"), t("x"), t("-")}), i(2))},
      {"insertbefortheitem",
       {xyx, t("insertbefortheitem"), t("y"), t("-")},
       pair(l({t("x"), t("-"), t("y"), t("x")}), i(1))},
      {"insertaftertheitem none", {xyx, t("insertaftertheitem"), t("z"), t("-")}, pair(xyx, i(0))},
      {"insertaftereveryitem",
       {l({t("a"), t("b")}), t("insertaftereveryitem"), t(",")},
       pair(l({t("a"), t(","), t("b"), t(",")}), missing())},
      {"insertbeforeeveryitem",
       {l({t("a"), t("b")}), t("insertbeforeeveryitem"), t(",")},
       pair(l({t(","), t("a"), t(","), t("b")}), missing())},
  });
}

// Plain order goes by character code, so the capital C comes before a and b. Unlike the operation
// name, the name of the comparison must match in letter case: "CaseInsensitiveCompare" sorts in
// plain order. localizedStandardCompare reads runs of digits as numbers, which puts f9 before f10.
// Integers and reals sort together by value.
TEST(ListHandleTest, Sorting) {
  const ScriptValue bca = l({t("b"), t("C"), t("a")});
  runCases({
      {"sort plain", {bca, t("sort")}, pair(l({t("C"), t("a"), t("b")}), missing())},
      {"sort compare",
       {bca, t("sort"), t("compare")},
       pair(l({t("C"), t("a"), t("b")}), missing())},
      {"sort case",
       {bca, t("sort"), t("caseInsensitiveCompare")},
       pair(l({t("a"), t("b"), t("C")}), missing())},
      {"sort wrong case",
       {bca, t("sort"), t("CaseInsensitiveCompare")},
       pair(l({t("C"), t("a"), t("b")}), missing())},
      {"sort localized",
       {bca, t("sort"), t("localizedCaseInsensitiveCompare")},
       pair(l({t("a"), t("b"), t("C")}), missing())},
      {"sort standard",
       {l({t("f10"), t("f9"), t("F1")}), t("sort"), t("localizedStandardCompare")},
       pair(l({t("F1"), t("f9"), t("f10")}), missing())},
      {"sort numbers",
       {l({i(10), ScriptValue::real(9.5), i(-1)}), t("sort")},
       pair(l({i(-1), ScriptValue::real(9.5), i(10)}), missing())},
  });
}

// A pattern may match anywhere in a text. Both grep and notgrep drop items that are not texts, so
// their results need not add up to the whole list. A pattern that does not compile leaves the list
// alone instead of emptying it, and so does a template naming a group the pattern lacks, such as
// $9. In a valid template $1 stands for the first group and each match is replaced, so a1b22
// becomes a<1>b<22>. Appending turns the integer 1 into "1!", while replacing leaves the integer 5
// alone.
TEST(ListHandleTest, TextsAndPatterns) {
  runCases({
      {"grep",
       {l({t("a1"), t("b2"), t("c")}), t("grep"), t("[0-9]")},
       pair(l({t("a1"), t("b2")}), missing())},
      {"notgrep",
       {l({t("a1"), t("b2"), t("c")}), t("notgrep"), t("[0-9]")},
       pair(l({t("c")}), missing())},
      {"grep inline flag",
       {l({t("ABC"), t("xyz")}), t("grep"), t("(?i)abc")},
       pair(l({t("ABC")}), missing())},
      {"grep drops non-texts",
       {l({t("a1"), i(1), l({t("a1")})}), t("grep"), t("1")},
       pair(l({t("a1")}), missing())},
      {"notgrep drops non-texts",
       {l({t("c"), i(1)}), t("notgrep"), t("1")},
       pair(l({t("c")}), missing())},
      {"grep bad pattern", {l({t("a")}), t("grep"), t("(")}, pair(l({t("a")}), missing())},
      {"grep list pattern", {l({t("a")}), t("grep"), l({})}, pair(l({t("a")}), missing())},
      {"append",
       {l({t("a"), i(1), l({})}), t("appendtexttoeveryitem"), t("!")},
       pair(l({t("a!"), t("1!"), l({})}), missing())},
      {"prepend",
       {l({t("a"), t("b")}), t("prependtexttoeveryitem"), t("> ")},
       pair(l({t("> a"), t("> b")}), missing())},
      {"replace",
       {l({t("a1b22"), i(5)}), t("replacetexttoeveryitem"), t("([0-9]+)"), t("<$1>")},
       pair(l({t("a<1>b<22>"), i(5)}), missing())},
      {"replace bad template",
       {l({t("a1")}), t("replacetexttoeveryitem"), t("1"), t("$9")},
       pair(l({t("a1")}), missing())},
      {"replace bad pattern",
       {l({t("a1")}), t("replacetexttoeveryitem"), t("["), t("x")},
       pair(l({t("a1")}), missing())},
  });
}

// Both the passed item and the variable it was copied from are checked, because a push made in
// place could show up in either.
TEST(ListHandleTest, TheScriptsListIsNeverChanged) {
  ScriptValue original = l({t("a"), t("b")});
  ScriptList items{original, t("push"), t("c")};
  auto reply = ListHandle(items);
  ASSERT_TRUE(reply);
  EXPECT_EQ(items[0], l({t("a"), t("b")}));
  EXPECT_EQ(original, l({t("a"), t("b")}));
  // Shows that the push did take place, so the two checks above do not pass merely because nothing
  // happened.
  EXPECT_EQ(reply->list()[0], l({t("a"), t("b"), t("c")}));
}

// Fewer than two items give no reply at all, which differs from a reply of missing value. A first
// item that is no list gives a bare missing value, without the usual pair.
TEST(ListHandleTest, TooFewItemsOrNoListAsFirstItem) {
  EXPECT_FALSE(ListHandle({}));
  EXPECT_FALSE(ListHandle({l({t("a")})}));
  EXPECT_EQ(ListHandle({t("a"), t("count")}), missing());
  // An empty record is the empty table a script may send for an empty list.
  EXPECT_EQ(ListHandle({ScriptValue(ScriptRecord()), t("push"), t("a")}),
            pair(l({t("a")}), missing()));
}

// Lowering reaches letters beyond ASCII, as Ä becomes ä, but does not go into nested lists, whose
// X stays a capital.
TEST(ListHandleTest, LowercaseStringArrayLowersOnlyTexts) {
  EXPECT_EQ(ScriptValue(lowercaseStringArray({t("ÄbC"), i(1), l({t("X")})})),
            l({t("äbc"), i(1), l({t("X")})}));
}

}  // namespace
}  // namespace tarvel
