// Host time of a menu-bar title update from the idle timer: the timer fires, the runner
// calls the idle handler, its result is applied as a control record and the new title
// reaches the status bar. BM_BareLuaIdleHandler is the same handler called straight
// through the Lua C API; the difference is the host's share.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "support/AppletFixture.h"

namespace {

const char* kIdleHandler = R"(
  local n = 0
  function doidle(active, host)
    n = n + 1
    return {menubaritemtitle = "Tick " .. n}
  end
)";

const char* kIdleHandlerWithMenu = R"(
  local n = 0
  local lines = {"Open", "---tag 1", "Settings", "---submenu", "A", "B", "---end submenu",
                 "---separatorItem", "Refresh", "About"}
  function doidle(active, host)
    n = n + 1
    return {menubaritemtitle = "Tick " .. n, menuitemlist = lines}
  end
)";

void BM_BareLuaIdleHandler(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_dostring(L, kIdleHandler);
  for (auto _ : state) {
    lua_getglobal(L, "doidle");
    lua_pcall(L, 0, 1, 0);
    lua_pop(L, 1);
  }
  lua_close(L);
}
BENCHMARK(BM_BareLuaIdleHandler);

void runIdleTitleUpdates(benchmark::State& state, const char* handler) {
  tarvel::testing::AppletFixture applet(
      std::string(handler) +
      "\nfunction doinit() return {idlesec = 1, menubaritemtitle = 'x'} end\n");
  applet.launch();
  const auto& item = applet.statusBar().item();
  std::string last;
  for (auto _ : state) {
    applet.loop().advance(1);
    if (!item || item->title == last) {
      state.SkipWithError("the idle handler did not change the title");
      break;
    }
    last = item->title;
  }
}

void BM_IdleTitleUpdateThroughHost(benchmark::State& state) {
  runIdleTitleUpdates(state, kIdleHandler);
}
BENCHMARK(BM_IdleTitleUpdateThroughHost);

// The same with a ten-line menu list that hits the menu cache every time.
void BM_IdleTitleAndCachedMenuThroughHost(benchmark::State& state) {
  runIdleTitleUpdates(state, kIdleHandlerWithMenu);
}
BENCHMARK(BM_IdleTitleAndCachedMenuThroughHost);

}  // namespace

BENCHMARK_MAIN();
