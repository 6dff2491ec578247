// coroutine.resume and coroutine.wrap are the engine's own (they carry stops into the
// coroutine); what scripts see of them must be what the standard functions give.
#include <gtest/gtest.h>

#include "script/ScriptTestSupport.h"

namespace tarvel::testing_support {
namespace {

using CoroutinesTest = ScriptTest;

// One row holds a script body and the text it has to return. Bodies that provoke an error catch it
// themselves and return its message, so that run() succeeds in every row.
struct CoroutineCase {
  const char* name;
  const char* body;      // the body of run(), which returns one text
  const char* expected;  // show() of that text
};

const CoroutineCase kCases[] = {
    {"yields and results through wrap",
     "local co = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
     "return co(1) .. ' ' .. co(5)",
     R"("2 10")"},
    {"yields, results and status through resume",
     "local co = coroutine.create(function(a, b) local c = coroutine.yield(a + b, 'y') return c "
     "end)\n"
     "local ok1, v1, w1 = coroutine.resume(co, 1, 2)\n"
     "local ok2, v2 = coroutine.resume(co, 'done')\n"
     "return tostring(ok1) .. v1 .. w1 .. tostring(ok2) .. v2 .. coroutine.status(co)",
     R"("true3ytruedonedead")"},
    {"an error inside resume is its result",
     "local ok, e = coroutine.resume(coroutine.create(function() error('boom', 0) end))\n"
     "return tostring(ok) .. ' ' .. e",
     R"("false boom")"},
    {"a dead coroutine",
     "local co = coroutine.create(function() end) coroutine.resume(co)\n"
     "local ok, e = coroutine.resume(co) return tostring(ok) .. ' ' .. e",
     R"("false cannot resume dead coroutine")"},
    {"an error inside wrap is raised in the caller",
     "local f = coroutine.wrap(function() error({code = 7}) end)\n"
     "local ok, e = pcall(f) return tostring(ok) .. ' ' .. e.code",
     R"("false 7")"},
    {"a text error inside wrap keeps its position",
     "local f = coroutine.wrap(function() error('boom') end)\n"
     "local ok, e = pcall(f) return e",
     R"("main.scpt:2: boom")"},
    {"a text error through a Lua caller gets the caller's position too",
     "local f = coroutine.wrap(function() error('boom') end)\n"
     "local ok, e = pcall(function() return f() end) return e",
     R"("main.scpt:3: main.scpt:2: boom")"},
    {"resume of no coroutine", "local ok, e = pcall(coroutine.resume, 1) return e",
     R"x("bad argument #1 to 'coroutine.resume' (coroutine expected, got number)")x"},
    {"wrap of no function", "local ok, e = pcall(coroutine.wrap, 1) return e",
     R"x("bad argument #1 to 'coroutine.wrap' (function expected, got number)")x"},
    {"running and yieldable inside",
     "local co = coroutine.wrap(function() local c, main = coroutine.running()\n"
     "return tostring(main) .. tostring(coroutine.isyieldable()) end)\n"
     "return co()",
     R"("falsetrue")"},
    {"to-be-closed variables of a failed wrap are closed",
     "local closed = false\n"
     "local f = coroutine.wrap(function()\n"
     "  local x <close> = setmetatable({}, {__close = function() closed = true end})\n"
     "  error('boom', 0) end)\n"
     "pcall(f) return tostring(closed)",
     R"("true")"},
};

TEST_F(CoroutinesTest, BehaveAsTheStandardFunctions) {
  for (const CoroutineCase& c : kCases) {
    // The trace puts the row's name into a failure message. An ASSERT that fails ends the whole
    // test, so the rows after it are not run.
    SCOPED_TRACE(c.name);
    auto script = loadSource(std::string("function run()\n") + c.body + "\nend\n");
    ASSERT_TRUE(script);
    CallOutcome outcome = script->call("run", std::nullopt);
    ASSERT_FALSE(outcome.error) << outcome.error->message;
    EXPECT_EQ(show(outcome.result), c.expected);
  }
}

}  // namespace
}  // namespace tarvel::testing_support
