// Host overhead of a handler call and of a command round trip from the script.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "support/AppletFixture.h"

namespace {

const char* kScript = R"(
  function dotick(active, host) return {idleSec = 5, result = "ok"} end
  function dobare() return {idleSec = 5, result = "ok"} end
  function docurrent(n) for i = 1, n do tarvel.currentAppInfoDic() end end
  function dolog(n) for i = 1, n do tarvel.NSLog("quiet") end end
  function doempty(n) for i = 1, n do end end
  function doregex(n) for i = 1, n do tarvel.regex{"ismatched", "b+c", "aabbbcc"} end end
  function doget(n) for i = 1, n do tarvel.DictgetValue{"d", "k"} end end
)";

// The bare Lua call: the same handler called straight through the C API.
void BM_BareLuaCall(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_dostring(L, "function dobare() return {idleSec = 5, result = 'ok'} end");
  for (auto _ : state) {
    lua_getglobal(L, "dobare");
    lua_pcall(L, 0, 1, 0);
    lua_pop(L, 1);
  }
  lua_close(L);
}
BENCHMARK(BM_BareLuaCall);

// The whole road: context records built, arguments converted, the handler called, its
// result applied as a control record (which restarts the idle timer).
void BM_HandlerThroughRunner(benchmark::State& state) {
  tarvel::testing::AppletFixture applet(kScript);
  applet.launch();
  for (auto _ : state) applet.delegate().doAppleScriptWithFunction("dotick", {});
}
BENCHMARK(BM_HandlerThroughRunner);

// Command round trips from Lua, timed per command over a loop of 1000 in one handler; the
// empty loop is subtracted by comparing with BM_EmptyLoop.
void BM_CommandRoundTrip_currentAppInfoDic(benchmark::State& state) {
  tarvel::testing::AppletFixture applet(kScript);
  applet.launch();
  for (auto _ : state) applet.delegate().doAppleScriptWithFunction("docurrent", {1000});
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_CommandRoundTrip_currentAppInfoDic);

void BM_CommandRoundTrip_NSLogWithDebugLogOff(benchmark::State& state) {
  tarvel::testing::AppletFixture applet(kScript);
  applet.launch();
  applet.delegate().handleAppleScriptResultValue(
      tarvel::ScriptValue(tarvel::ScriptRecord{{"debuglog", 0}}));
  for (auto _ : state) applet.delegate().doAppleScriptWithFunction("dolog", {1000});
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_CommandRoundTrip_NSLogWithDebugLogOff);

void BM_CommandRoundTrip_DictgetValue(benchmark::State& state) {
  tarvel::testing::AppletFixture applet(kScript);
  applet.launch();
  applet.send("Dict", "SetV", tarvel::ScriptValue(tarvel::ScriptList{"d", "k", 42}));
  for (auto _ : state) applet.delegate().doAppleScriptWithFunction("doget", {1000});
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_CommandRoundTrip_DictgetValue);

void BM_CommandRoundTrip_regexIsMatched(benchmark::State& state) {
  tarvel::testing::AppletFixture applet(kScript);
  applet.launch();
  for (auto _ : state) applet.delegate().doAppleScriptWithFunction("doregex", {1000});
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_CommandRoundTrip_regexIsMatched);

void BM_EmptyLoop(benchmark::State& state) {
  tarvel::testing::AppletFixture applet(kScript);
  applet.launch();
  for (auto _ : state) applet.delegate().doAppleScriptWithFunction("doempty", {1000});
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_EmptyLoop);

}  // namespace

BENCHMARK_MAIN();
