// Menu building from text lines: a fresh build of a 10,000-line menu and a cache hit for
// the same lines.
#include <benchmark/benchmark.h>

#include "menus/MenuBuilder.h"
#include "values/ScriptValue.h"

namespace {

using tarvel::MenuBuilder;
using tarvel::MenuEvents;
using tarvel::MenuSettings;
using tarvel::ScriptList;
using tarvel::ScriptValue;

// 10,000 lines: titles with tags and states, every tenth title opening a submenu of
// three items (one level deep).
ScriptList tenThousandLines() {
  ScriptList lines;
  int item = 0;
  while (lines.size() < 10000) {
    ++item;
    lines.emplace_back("Menu item number " + std::to_string(item));
    lines.emplace_back("---tag " + std::to_string(item));
    if (item % 3 == 0) lines.emplace_back(item % 2 ? "---state on" : "---state mixed");
    if (item % 10 == 0) {
      lines.emplace_back("---submenu");
      for (int sub = 0; sub < 3; ++sub) {
        lines.emplace_back("Sub item " + std::to_string(item) + "." + std::to_string(sub));
        lines.emplace_back("---tag " + std::to_string(sub));
      }
      lines.emplace_back("---end submenu");
    }
  }
  lines.resize(10000);
  return lines;
}

void BM_FreshBuild10000Lines(benchmark::State& state) {
  ScriptList lines = tenThousandLines();
  MenuSettings settings;
  settings.isAddQuitMenuItem = true;
  MenuBuilder builder(settings, MenuEvents{});
  for (auto _ : state) {
    // An empty cache makes every request a fresh build; the previous menu is released here.
    builder.prevMenuArray.clear();
    builder.prevMenuTextArray.clear();
    auto menu = builder.menuFromMenuRawTextArray(lines, "Menu");
    benchmark::DoNotOptimize(menu.get());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_FreshBuild10000Lines)->Unit(benchmark::kMillisecond);

void BM_CacheHit10000Lines(benchmark::State& state) {
  ScriptList lines = tenThousandLines();
  MenuSettings settings;
  MenuBuilder builder(settings, MenuEvents{});
  auto first = builder.menuFromMenuRawTextArray(lines, "Menu");
  for (auto _ : state) {
    auto menu = builder.menuFromMenuRawTextArray(lines, "Menu");
    if (menu != first) state.SkipWithError("cache missed");
    benchmark::DoNotOptimize(menu.get());
  }
}
BENCHMARK(BM_CacheHit10000Lines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
