/*
 * Runs small Lua scripts whose tarvel functions send commands to a host played by the test. A
 * script is loaded and one of its handlers called by name; the commands it sends are recorded in
 * sent_, and the function in reply_ makes the answer that the Lua call returns. The tests then
 * compare both ends, the recorded descriptors and the handler's outcome. A reply function may
 * itself call back into the script, so calls can nest.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "script/ScriptTestSupport.h"

namespace tarvel::testing_support {
namespace {

using CommandsTest = ScriptTest;

TEST_F(CommandsTest, NamedCommandsReachTheHostWithTheirCodes) {
  // Just the "cinf" command is answered, with a record that Lua sees as a table with fields. The
  // log command gets no reply, which must not disturb the handler.
  reply_ = [](const SentCommand& sent) -> std::optional<Descriptor> {
    if (sent.eventId == fourCharCode("cinf"))
      return Descriptor::userRecord(
          {{"name", Descriptor::text("Finder")}, {"pid", Descriptor::int32(42)}});
    return std::nullopt;
  };
  auto script = loadSource(R"(
function run()
  tarvel.NSLog("hello")
  local info = tarvel.currentAppInfoDic()
  return {info.name, info.pid}
end
)");
  ASSERT_TRUE(script);
  CallOutcome outcome = script->call("run", std::nullopt);
  // The message is read only when the assertion fails, which is when error holds a value.
  ASSERT_FALSE(outcome.error) << outcome.error->message;
  EXPECT_EQ(show(outcome.result), R"(["Finder", long 42])");
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(fourCharCodeText(sent_[0].eventClass), "Trvl");
  EXPECT_EQ(fourCharCodeText(sent_[0].eventId), "nslg");
  EXPECT_EQ(show(sent_[0].parameter), R"("hello")");
  EXPECT_EQ(fourCharCodeText(sent_[1].eventId), "cinf");
  // A function called without an argument sends no parameter at all, which differs from sending a
  // null descriptor.
  EXPECT_FALSE(sent_[1].parameter);
}

TEST_F(CommandsTest, SendTakesTextsOrCodesAndAnOptionalParameter) {
  reply_ = [](const SentCommand&) { return Descriptor::text("ok"); };
  auto script = loadSource(R"(
function run()
  local a = tarvel.send("abcd", "efgh", {pattern = "x", n = 2})
  local b = tarvel.send(tarvel.code("ijkl"), tarvel.code("mnop"))
  local c = tarvel.send("qrst", "uvwx", nil)
  local d = tarvel.regex(nil)
  return {a, b, c, d}
end
)");
  ASSERT_TRUE(script);
  EXPECT_EQ(show(script->call("run", std::nullopt).result), R"(["ok", "ok", "ok", "ok"])");
  ASSERT_EQ(sent_.size(), 4u);
  EXPECT_EQ(fourCharCodeText(sent_[0].eventClass) + fourCharCodeText(sent_[0].eventId), "abcdefgh");
  // The script wrote pattern before n, yet n is shown first: the order of fields in the source
  // does not carry over.
  EXPECT_EQ(show(sent_[0].parameter), R"({n = long 2, pattern = "x"})");
  EXPECT_EQ(fourCharCodeText(sent_[1].eventClass) + fourCharCodeText(sent_[1].eventId), "ijklmnop");
  EXPECT_FALSE(sent_[1].parameter);
  // An explicit nil counts as no parameter, just like an argument left out. The same holds for the
  // named function in the fourth command.
  EXPECT_FALSE(sent_[2].parameter);
  EXPECT_EQ(fourCharCodeText(sent_[3].eventId), "rgex");
  EXPECT_FALSE(sent_[3].parameter);
}

// The count from select tells no value from nil: a call that returned nil would give 1 here. With
// reply_ left unset, both ways of sending must give 0.
TEST_F(CommandsTest, CommandsWithoutReplyReturnNothing) {
  auto script = loadSource(R"(
function run()
  return {select("#", tarvel.NSLog("x")), select("#", tarvel.send("abcd", "efgh"))}
end
)");
  ASSERT_TRUE(script);
  EXPECT_EQ(show(script->call("run", std::nullopt).result), "[long 0, long 0]");
}

// A null reply is a value, unlike a missing one. The script gets one result and can compare it
// with tarvel.null.
TEST_F(CommandsTest, NullReplyIsTarvelNull) {
  reply_ = [](const SentCommand&) { return Descriptor::null(); };
  auto script = loadSource(R"(
function run() local r = tarvel.NSLog("x") return {select("#", r), r == tarvel.null} end
)");
  ASSERT_TRUE(script);
  EXPECT_EQ(show(script->call("run", std::nullopt).result), "[long 1, true]");
}

TEST_F(CommandsTest, BadCodesRaiseLuaErrors) {
  auto script = loadSource(R"(
function shortClass() tarvel.send("abc", "efgh") end
function numberId() tarvel.send("abcd", 1234) end
function longCode() return tarvel.code("toolong") end
function caught()
  local ok, message = pcall(tarvel.code, "")
  return {ok, message}
end
)");
  ASSERT_TRUE(script);
  // The handlers are asked for in lower case and found under their mixed-case names. A number is
  // refused as a code in send, even though tarvel.code results are accepted there.
  for (const char* name : {"shortclass", "numberid", "longcode"}) {
    CallOutcome outcome = script->call(name, std::nullopt);
    ASSERT_TRUE(outcome.error) << name;
    EXPECT_EQ(outcome.error->number, -2700);
    EXPECT_NE(outcome.error->message.find("four-byte text expected"), std::string::npos)
        << outcome.error->message;
  }
  // Here the script catches the error itself with pcall, so the call succeeds and false is the
  // first item of its result.
  CallOutcome caught = script->call("caught", std::nullopt);
  ASSERT_TRUE(caught.result);
  EXPECT_EQ(show(caught.result->items.at(0)), "false");
  // The codes are checked before anything is sent, so none of the four handlers reaches the host.
  EXPECT_TRUE(sent_.empty());
}

// Conversion of the parameter fails in two ways, by a table that holds itself and by 500 levels of
// nesting against a limit of 200. Both are ordinary Lua errors, raised before the command is sent.
TEST_F(CommandsTest, UnconvertibleParameterRaisesWithoutReachingTheHost) {
  auto script = loadSource(R"(
function cyclic()
  local t = {}
  t[1] = t
  t[2] = t
  local ok, message = pcall(tarvel.NSLog, t)
  return {ok, message}
end
function deep()
  local t = {}
  for i = 1, 500 do t = {t} end
  tarvel.NSLog(t)
end
)");
  ASSERT_TRUE(script);
  CallOutcome cyclic = script->call("cyclic", std::nullopt);
  ASSERT_TRUE(cyclic.result);
  ASSERT_EQ(cyclic.result->items.size(), 2u);
  EXPECT_EQ(show(cyclic.result->items[0]), "false");
  EXPECT_NE(cyclic.result->items[1].bytes.find("contains itself"), std::string::npos)
      << cyclic.result->items[1].bytes;
  CallOutcome deep = script->call("deep", std::nullopt);
  ASSERT_TRUE(deep.error);
  EXPECT_NE(deep.error->message.find("main.scpt:12:"), std::string::npos) << deep.error->message;
  EXPECT_NE(deep.error->message.find("deeper than 200"), std::string::npos);
  EXPECT_TRUE(sent_.empty());
}

// A C++ exception from the host ends in the engine and does not pass through Lua. The script sees
// what it would see without a reply, zero results, and carries on.
TEST_F(CommandsTest, HostExceptionsBecomeNoReply) {
  reply_ = [](const SentCommand&) -> std::optional<Descriptor> {
    throw std::runtime_error("host failure");
  };
  auto script = loadSource("function run() return select('#', tarvel.NSLog('x')) end\n");
  ASSERT_TRUE(script);
  EXPECT_EQ(show(script->call("run", std::nullopt).result), "long 0");
}

TEST_F(CommandsTest, CommandMayRunAnotherHandlerOfTheSameScript) {
  std::shared_ptr<CompiledScript> script;
  // The lambda captures the variable by reference because the script is loaded after it. That
  // works since no command is sent before script has been assigned.
  reply_ = [&script](const SentCommand& sent) -> std::optional<Descriptor> {
    // Like the run-handler command: a nested call while the outer handler waits.
    return script->call("inner", Descriptor::list({*sent.parameter})).result;
  };
  script = loadSource(R"(
depth = 0
function inner(v)
  depth = depth + 1
  if v < 3 then return tarvel.send("Trvl", "rhdl", v + 1) end
  return "reached " .. v .. " at depth " .. depth
end
function outer() return tarvel.send("Trvl", "rhdl", 1) end
)");
  ASSERT_TRUE(script);
  // The handler outer sends 1, and inner(1) and inner(2) send 2 and 3 while they wait. Then
  // inner(3) returns without sending, which makes three commands and a depth of 3. The nested
  // calls share the script's globals, or depth would stay at 1.
  EXPECT_EQ(show(script->call("outer", std::nullopt).result), R"("reached 3 at depth 3")");
  EXPECT_EQ(sent_.size(), 3u);
  script.reset();  // breaks the cycle through reply_
}

TEST_F(CommandsTest, CommandsWorkInsideCoroutines) {
  // The echo reads the parameter without a check, so the commands of this script must carry one.
  reply_ = [](const SentCommand& sent) { return *sent.parameter; };
  auto script = loadSource(R"(
function run()
  local co = coroutine.wrap(function(a)
    local b = coroutine.yield(tarvel.NSLog(a))
    return tarvel.NSLog(b .. "!")
  end)
  return {co("one"), co("two")}
end
)");
  ASSERT_TRUE(script);
  // The first call logs "one" and yields the echo. The second resumes with b as "two", logs "two!"
  // and returns that, so commands work both before and after a yield.
  EXPECT_EQ(show(script->call("run", std::nullopt).result), R"(["one", "two!"])");
}

// The handler failing raises while outer waits for its reply. The error ends at the nested call,
// whose outcome the host turns into a text, and outer goes on with that text as if nothing had
// failed.
TEST_F(CommandsTest, ErrorsInsideNestedCallsStayThere) {
  std::shared_ptr<CompiledScript> script;
  reply_ = [&script](const SentCommand&) -> std::optional<Descriptor> {
    CallOutcome nested = script->call("failing", std::nullopt);
    return Descriptor::text(nested.error ? nested.error->message : "no error");
  };
  script = loadSource(R"(
function failing() error("inner failure") end
function outer() return "got: " .. tarvel.NSLog() end
)");
  ASSERT_TRUE(script);
  CallOutcome outcome = script->call("outer", std::nullopt);
  ASSERT_FALSE(outcome.error) << outcome.error->message;
  EXPECT_EQ(show(outcome.result), R"("got: main.scpt:2: inner failure")");
  script.reset();
}

}  // namespace
}  // namespace tarvel::testing_support
