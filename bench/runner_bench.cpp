// Host overhead of a handler call and of a command round trip from the script.
#include <benchmark/benchmark.h>

#include <chrono>
#include <lua.hpp>
#include <thread>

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

// The bare Lua call of the same handler with its two context records, built as Lua tables
// of the same shape (what any host must hand over), for the host's share of a call.
void BM_BareLuaCallWithContextTables(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_dostring(L, R"(
    function dotick(active, host) return {idleSec = 5, result = "ok"} end
    local function screens()
      return {{width = 1440, height = 900, x = 0, y = 0, visibleWidth = 1440, visibleHeight = 875,
               visibleX = 0, visibleY = 25}}
    end
    function bare()
      local active = {cursorX = 0, cursorY = 0, mouseX = 0, mouseY = 0, screenList = screens(),
                      modifierKeyList = {}}
      local host = {localizedName = "Sample", bundleIdentifier = "local.tarvel.Sample",
                    processIdentifier = 1234, path = "/tmp/Sample.app", url = "file:///tmp/Sample.app/",
                    fileName = "Sample.app", fileNameWithoutExtention = "Sample", name = "Sample",
                    cursorX = 0, cursorY = 0, mouseX = 0, mouseY = 0, screenList = screens(),
                    modifierKeyList = {}, mainWindowName = false, keyWindowName = false,
                    allWebViewWindowRecord = {}, allWebViewWindowNameList = {},
                    scriptPath = "/tmp/Sample.app/Contents/Resources/Scripts/main.scpt",
                    resourcesFolderPath = "/tmp/Sample.app/Contents/Resources/",
                    scriptsFolderPath = "/tmp/Sample.app/Contents/Resources/Scripts/",
                    URLSchemeList = {}, processorCount = 8, physicalMemory = 25000000000}
      return dotick(active, host)
    end
  )");
  for (auto _ : state) {
    lua_getglobal(L, "bare");
    lua_pcall(L, 0, 1, 0);
    lua_pop(L, 1);
  }
  lua_close(L);
}
BENCHMARK(BM_BareLuaCallWithContextTables);

// The whole road: context records built, arguments converted, the handler called, its
// result applied as a control record (which restarts the idle timer).
// Right after the script was written, the file-change monitor is asked at every call too.
void BM_HandlerThroughRunnerJustWritten(benchmark::State& state) {
  tarvel::testing::AppletFixture applet(kScript);
  applet.launch();
  for (auto _ : state) applet.delegate().doAppleScriptWithFunction("dotick", {});
}
BENCHMARK(BM_HandlerThroughRunnerJustWritten);

// The usual case: the script has not changed for some seconds (one applet for all runs).
void BM_HandlerThroughRunner(benchmark::State& state) {
  static tarvel::testing::AppletFixture* applet = [] {
    auto* made = new tarvel::testing::AppletFixture(kScript);
    made->launch();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    return made;
  }();
  for (auto _ : state) applet->delegate().doAppleScriptWithFunction("dotick", {});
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
  applet.applyControlRecord(tarvel::ScriptValue(tarvel::ScriptRecord{{"debuglog", 0}}));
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
