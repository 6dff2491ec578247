/*
 * Calls Lua handlers by name and checks what comes back. A call looks for a global function
 * without regard to letter case, passes the items of a list as arguments and gives an outcome with
 * a result, an error or neither. Errors carry a number, -1708 when there is no handler and -2700
 * for failures in the script that name no usable number. The globals of a loaded script live on
 * between calls, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include "script/ScriptTestSupport.h"

namespace tarvel::testing_support {
namespace {

using HandlerCallTest = ScriptTest;

TEST_F(HandlerCallTest, FindsHandlersWithoutRegardToLetterCase) {
  auto script = loadSource(R"(
function DoSelectMenuItem() return "mixed" end
function doidle() return "lower" end
function DOQUIT() return "upper" end
)");
  ASSERT_TRUE(script);
  struct Case {
    const char* name;
    const char* expected;
  };
  // The last case asks with capitals for a handler defined in lower case: the spelling of the
  // request does not matter either.
  for (const Case& c : {Case{"doselectmenuitem", "\"mixed\""}, Case{"doidle", "\"lower\""},
                        Case{"doquit", "\"upper\""}, Case{"DoIdle", "\"lower\""}}) {
    CallOutcome outcome = script->call(c.name, std::nullopt);
    EXPECT_FALSE(outcome.error) << c.name;
    EXPECT_EQ(show(outcome.result), c.expected) << c.name;
  }
}

// All three names match the request. The lower-case one wins although it is neither the first nor
// the last defined, so the order of definition does not decide.
TEST_F(HandlerCallTest, ExactLowerCaseNameWinsOverOtherSpellings) {
  auto script = loadSource(R"(
function DoIdle() return "camel" end
function doidle() return "exact" end
function DOIDLE() return "upper" end
)");
  ASSERT_TRUE(script);
  EXPECT_EQ(show(script->call("doidle", std::nullopt).result), "\"exact\"");
}

TEST_F(HandlerCallTest, CachedLookupFollowsChangesOfTheGlobals) {
  auto script = loadSource(R"(
function doIdle() return 1 end
function replace() doIdle = function() return 2 end end
function remove() doIdle = nil end
function addOther() DOIDLE = function() return 3 end end
)");
  ASSERT_TRUE(script);
  EXPECT_EQ(show(script->call("doidle", std::nullopt).result), "long 1");
  // The new function sits under the same global name. A lookup that kept the function itself would
  // still answer 1.
  script->call("replace", std::nullopt);
  EXPECT_EQ(show(script->call("doidle", std::nullopt).result), "long 2");
  script->call("remove", std::nullopt);
  // With the global set to nil, the spelling found earlier leads nowhere, and the call must report
  // a missing handler instead of trying to call nil.
  CallOutcome missing = script->call("doidle", std::nullopt);
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->number, -1708);
  // A spelling not seen before appears after a failed lookup, so a miss must not be remembered
  // either.
  script->call("addother", std::nullopt);
  EXPECT_EQ(show(script->call("doidle", std::nullopt).result), "long 3");
}

// The spelling doIdle was found first and still exists when doidle is added. Checking that a
// remembered name still leads to a function is therefore not enough; the exact name has to be
// tried first.
TEST_F(HandlerCallTest, ExactLowerCaseNameWinsAlsoAfterAnotherSpellingWasUsed) {
  auto script = loadSource(R"(
function doIdle() return "camel" end
function addExact() doidle = function() return "exact" end end
)");
  ASSERT_TRUE(script);
  EXPECT_EQ(show(script->call("doidle", std::nullopt).result), "\"camel\"");
  script->call("addexact", std::nullopt);
  EXPECT_EQ(show(script->call("doidle", std::nullopt).result), "\"exact\"");
}

TEST_F(HandlerCallTest, MissingHandlerIsError1708) {
  auto script = loadSource("notAFunction = 5\n");
  ASSERT_TRUE(script);
  // One name has no global at all, the other belongs to the number 5. Both count as missing, and
  // the message repeats the name as it was asked for.
  for (const char* name : {"doclickmenubaritem", "notafunction"}) {
    CallOutcome outcome = script->call(name, std::nullopt);
    ASSERT_TRUE(outcome.error) << name;
    EXPECT_EQ(outcome.error->number, -1708);
    EXPECT_EQ(outcome.error->applicationName, "tarvel");
    EXPECT_NE(outcome.error->message.find(name), std::string::npos) << outcome.error->message;
    EXPECT_FALSE(outcome.result);
  }
}

TEST_F(HandlerCallTest, RuntimeErrorsAre2700WithFileAndLine) {
  auto script = loadSource(
      "function fails()\n"
      "  error(\"boom\")\n"
      "end\n"
      "function faults()\n"
      "  local t = nil\n"
      "  return t.x\n"
      "end\n"
      "function inner() error(\"from caller\", 2) end\n"
      "function levelTwo()\n"
      "  inner()\n"
      "end\n"
      "function overflow() return 1 + overflow() end\n");
  ASSERT_TRUE(script);
  struct Case {
    const char* handler;
    const char* messageStart;
  };
  for (const Case& c : {Case{"fails", "main.scpt:2: boom"},
                        Case{"faults", "main.scpt:6: attempt to index a nil value"},
                        Case{"leveltwo", "main.scpt:10: from caller"},
                        Case{"overflow", "main.scpt:12: stack overflow"}}) {
    CallOutcome outcome = script->call(c.handler, std::nullopt);
    ASSERT_TRUE(outcome.error) << c.handler;
    EXPECT_EQ(outcome.error->number, -2700) << c.handler;
    EXPECT_EQ(outcome.error->applicationName, "tarvel");
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // What follows the prefix is left open.
    EXPECT_EQ(outcome.error->message.rfind(c.messageStart, 0), 0u) << outcome.error->message;
    EXPECT_FALSE(outcome.result);
  }
  // The state is still usable after the failures.
  EXPECT_TRUE(script->call("fails", std::nullopt).error);
}

// A script can raise any value as an error. A table may give the number and the message; other
// values become the message alone, so error(42) has the text "42" and the number -2700.
TEST_F(HandlerCallTest, ErrorObjectsOfEveryKind) {
  auto script = loadSource(R"(
function numbered() error{number = -128, message = "User canceled."} end
function numberOnly() error{number = 42} end
function numberAsText() error{number = "17", message = "text number"} end
function fractionalNumber() error{number = 1.5, message = "fraction"} end
function hugeNumber() error{number = 1 << 40, message = "huge"} end
function messageOnly() error{message = "only a message"} end
function numericMessage() error{number = 3, message = 99} end
function nilError() error(nil) end
function numberError() error(42) end
function plainTable() error({}) end
function customText() error(setmetatable({}, {__tostring = function() return "custom" end})) end
function failingText() error(setmetatable({}, {__tostring = function() error("again") end})) end
function codeError() error(tarvel.code("abcd")) end
function indexedNumber()
  error(setmetatable({}, {__index = function(_, k) if k == "number" then return 7 end end}))
end
)");
  ASSERT_TRUE(script);
  struct Case {
    const char* handler;
    int number;
    const char* messageStart;
  };
  // The number is taken from an integer or from a text that reads as one, such as "17". The values
  // 1.5 and 1 << 40 do not fit an int, so the number falls back to -2700 while the message is
  // kept. Without a message one is made from the number, as in "error number 42". The last case
  // shows that fields supplied by __index count too.
  for (const Case& c :
       {Case{"numbered", -128, "User canceled."}, Case{"numberonly", 42, "error number 42"},
        Case{"numberastext", 17, "text number"}, Case{"fractionalnumber", -2700, "fraction"},
        Case{"hugenumber", -2700, "huge"}, Case{"messageonly", -2700, "only a message"},
        Case{"numericmessage", 3, "99"}, Case{"nilerror", -2700, "nil"},
        Case{"numbererror", -2700, "42"}, Case{"plaintable", -2700, "table: "},
        Case{"customtext", -2700, "custom"}, Case{"failingtext", -2700, ""},
        Case{"codeerror", -2700, "abcd"}, Case{"indexednumber", 7, "error number 7"}}) {
    CallOutcome outcome = script->call(c.handler, std::nullopt);
    ASSERT_TRUE(outcome.error) << c.handler;
    EXPECT_EQ(outcome.error->number, c.number) << c.handler;
    EXPECT_EQ(outcome.error->message.rfind(c.messageStart, 0), 0u)
        << c.handler << ": " << outcome.error->message;
  }
}

TEST_F(HandlerCallTest, GlobalsPersistBetweenCalls) {
  auto script = loadSource(R"(
count = 0
local hidden = 100
function bump() count = count + 1; hidden = hidden + 1; return {count, hidden} end
)");
  ASSERT_TRUE(script);
  script->call("bump", std::nullopt);
  script->call("bump", std::nullopt);
  // The outer part of the script runs once, at loading. Three calls take the global from 0 to 3
  // and the captured local from 100 to 103; running the script again for a call would reset both.
  EXPECT_EQ(show(script->call("bump", std::nullopt).result), "[long 3, long 103]");
}

TEST_F(HandlerCallTest, ArgumentsArePositionalAndResultsOptional) {
  auto script = loadSource(R"(
function count(...) return select("#", ...) end
function second(a, b) return b end
function nothing() end
function explicitNil() return nil end
function falseResult() return false end
function several() return 1, 2, 3 end
)");
  ASSERT_TRUE(script);
  EXPECT_EQ(show(script->call("count", std::nullopt).result), "long 0");
  // No argument list and an empty one are the same to the handler.
  EXPECT_EQ(show(callWith(*script, "count", {}).result), "long 0");
  // A null descriptor still takes up its place as an argument, so the count is 2 and later
  // arguments do not move forward.
  EXPECT_EQ(show(callWith(*script, "count", {Descriptor::null(), Descriptor::text("x")}).result),
            "long 2");
  EXPECT_EQ(show(callWith(*script, "second", {Descriptor::text("a"), Descriptor::int32(7)}).result),
            "long 7");
  // Returning nil and returning nothing look the same from outside: neither a result nor an error.
  // A caller must look at error, not at a missing result, to know that a call failed.
  for (const char* name : {"nothing", "explicitnil"}) {
    CallOutcome outcome = script->call(name, std::nullopt);
    EXPECT_FALSE(outcome.error) << name;
    EXPECT_FALSE(outcome.result) << name;
  }
  // The value false is a real result and must not be taken for a missing one.
  EXPECT_EQ(show(script->call("falseresult", std::nullopt).result), "false");
  // Just the first of several results is kept.
  EXPECT_EQ(show(script->call("several", std::nullopt).result), "long 1");
  // A single descriptor that is not a list is passed as one argument.
  EXPECT_EQ(show(script->call("count", Descriptor::text("one")).result), "long 1");
}

}  // namespace
}  // namespace tarvel::testing_support
