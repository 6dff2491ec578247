/*
 * Pushes the conversion between Lua values and descriptors to its limits, in arguments, results
 * and replies. Values that contain themselves or nest deeper than 200 levels must fail as errors
 * of the call, after which the same script still has to work. Other tests cover large numbers of
 * values, changed metatables and commands sent while Lua collects garbage.
 */
#include <gtest/gtest.h>

#include "script/ScriptTestSupport.h"

namespace tarvel::testing_support {
namespace {

using HostileValuesTest = ScriptTest;

// Wraps a text in the given number of lists, so a depth of 3 gives [[["core"]]]. The inner value
// is moved at each step, as copying it would cost more with every level.
Descriptor nestedLists(int depth) {
  Descriptor value = Descriptor::text("core");
  for (int i = 0; i < depth; ++i) {
    Descriptor outer = Descriptor::list();
    outer.items.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

TEST_F(HostileValuesTest, ResultsThatCannotBeConvertedFailTheCall) {
  auto script = loadSource(R"(
function selfList() local t = {} t[1] = t t[2] = t return t end
function selfRecord() local t = {} t.me = {up = t} return t end
function deep() local t = {} for i = 1, 1000 do t = {t} end return t end
function shared() local leaf = {1} return {leaf, leaf, {a = leaf}} end
function limit() local t = "x" for i = 1, 200 do t = {t} end return t end
)");
  ASSERT_TRUE(script);
  struct Case {
    const char* handler;
    const char* reason;
  };
  // The record reaches itself through a second table, so comparing a table with its direct parent
  // would miss the cycle. The case deep has no cycle and fails on its 1000 levels alone.
  for (const Case& c : {Case{"selflist", "contains itself"}, Case{"selfrecord", "contains itself"},
                        Case{"deep", "deeper than 200"}}) {
    CallOutcome outcome = script->call(c.handler, std::nullopt);
    ASSERT_TRUE(outcome.error) << c.handler;
    EXPECT_EQ(outcome.error->number, -2700);
    EXPECT_NE(outcome.error->message.find(c.reason), std::string::npos) << outcome.error->message;
    EXPECT_FALSE(outcome.result);
  }
  // A table met twice without a cycle is converted twice.
  EXPECT_EQ(show(script->call("shared", std::nullopt).result),
            "[[long 1], [long 1], {a = [long 1]}]");
  // Exactly at the limit still converts.
  CallOutcome atLimit = script->call("limit", std::nullopt);
  EXPECT_FALSE(atLimit.error) << atLimit.error->message;
  EXPECT_TRUE(atLimit.result);
}

// The same limit holds for values on their way into Lua, both as arguments and as replies. The Lua
// function depth follows the first item until it is no longer a table, so its result shows how
// many levels arrived.
TEST_F(HostileValuesTest, DeeplyNestedArgumentsAndRepliesAreRefused) {
  reply_ = [](const SentCommand&) { return nestedLists(5000); };
  auto script = loadSource(R"(
function depth(v) local n = 0 while type(v) == "table" do v = v[1] n = n + 1 end return n end
function ask() local ok, message = pcall(function() return tarvel.NSLog() end) return message end
)");
  ASSERT_TRUE(script);
  EXPECT_EQ(show(callWith(*script, "depth", {nestedLists(150)}).result), "long 150");
  CallOutcome tooDeep = callWith(*script, "depth", {nestedLists(5000)});
  ASSERT_TRUE(tooDeep.error);
  EXPECT_EQ(tooDeep.error->number, -2700);
  EXPECT_NE(tooDeep.error->message.find("deeper than 200"), std::string::npos);
  // The reply is refused inside the running handler, as a Lua error that pcall can catch. The call
  // itself therefore succeeds and returns the message.
  CallOutcome reply = script->call("ask", std::nullopt);
  ASSERT_TRUE(reply.result);
  EXPECT_NE(reply.result->bytes.find("deeper than 200"), std::string::npos) << reply.result->bytes;
  // The state is sound afterwards.
  EXPECT_EQ(show(callWith(*script, "depth", {nestedLists(3)}).result), "long 3");
}

TEST_F(HostileValuesTest, ManyArgumentsAndLargeValues) {
  auto script = loadSource(R"(
function count(...) return select("#", ...) end
function big(n) local t = {} for i = 1, n do t[i] = {index = i} end return t end
)");
  ASSERT_TRUE(script);
  std::vector<Descriptor> arguments(5000, Descriptor::int32(1));
  EXPECT_EQ(show(callWith(*script, "count", arguments).result), "long 5000");
  // With 5000 arguments the call works, with 20000 it is refused with an error of its own. The
  // limit concerns the arguments of a call: the list of 100000 records returned below is converted
  // in full.
  std::vector<Descriptor> tooMany(20000, Descriptor::int32(1));
  CallOutcome refused = callWith(*script, "count", tooMany);
  ASSERT_TRUE(refused.error);
  EXPECT_NE(refused.error->message.find("too many arguments"), std::string::npos);
  CallOutcome large = callWith(*script, "big", {Descriptor::int32(100000)});
  ASSERT_TRUE(large.result);
  EXPECT_EQ(large.result->items.size(), 100000u);
}

// Lua's getmetatable returns the __metatable field where there is one, so the script gets a name
// instead of the table. The same field makes setmetatable raise an error, and the parentheses
// around pcall keep just its first result, false.
TEST_F(HostileValuesTest, ScriptsCannotReachTheEngineMetatables) {
  auto script = loadSource(R"(
function run()
  return {getmetatable(tarvel.missing), getmetatable(tarvel.null),
          (pcall(setmetatable, tarvel.missing, {}))}
end
)");
  ASSERT_TRUE(script);
  EXPECT_EQ(show(script->call("run", std::nullopt).result),
            R"(["tarvel.code", "tarvel.null", false])");
}

// The debug library gets past that protection and puts the engine's metatables on two open files.
// Recognising a value by its metatable alone would read a file handle as a code or a descriptor.
// Both files must instead be converted like foreign userdata.
TEST_F(HostileValuesTest, MetatablesMovedByTheDebugLibraryAreNotTrusted) {
  auto script = loadSource(R"(
function run(held)
  local file = io.tmpfile()
  debug.setmetatable(file, debug.getmetatable(tarvel.missing))
  local other = io.tmpfile()
  debug.setmetatable(other, debug.getmetatable(held))
  return {file, other, tostring(file), tostring(other)}
end
)");
  ASSERT_TRUE(script);
  // The length is given because the single byte is zero, which would otherwise end the C string
  // and leave the text empty.
  const Descriptor held = Descriptor::ofType(fourCharCode("blob"), std::string("\x00", 1));
  CallOutcome outcome = callWith(*script, "run", {held});
  ASSERT_TRUE(outcome.result) << outcome.error->message;
  ASSERT_EQ(outcome.result->items.size(), 4u);
  EXPECT_EQ(fourCharCodeText(outcome.result->items[0].type), "scpt");
  EXPECT_EQ(fourCharCodeText(outcome.result->items[1].type), "scpt");
  EXPECT_EQ(show(outcome.result->items[2]), R"("userdata")");
  EXPECT_EQ(show(outcome.result->items[3]), R"("userdata")");
}

// Lua may run a finalizer whenever it allocates, so one can send its command while another
// command's reply is being turned into a table. Both then use the same Lua state, and neither may
// upset the other's values.
TEST_F(HostileValuesTest, FinalizersMaySendCommands) {
  reply_ = [](const SentCommand& sent) { return *sent.parameter; };
  auto script = loadSource(R"(
function run()
  for i = 1, 200 do
    setmetatable({}, {__gc = function() tarvel.NSLog("collected") end})
  end
  local t = {}
  for i = 1, 2000 do t[i] = tarvel.NSLog({i, "x", {a = i}}) end
  collectgarbage()
  return #t
end
)");
  ASSERT_TRUE(script);
  EXPECT_EQ(show(script->call("run", std::nullopt).result), "long 2000");
  // The loop alone sends 2000 commands, so a larger count proves that at least one finalizer sent
  // its own.
  EXPECT_GT(sent_.size(), 2000u);
}

}  // namespace
}  // namespace tarvel::testing_support
