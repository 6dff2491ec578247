// Turning HTML into plain text: a title of 2 million '&' (no reference among them) and,
// as the floor, one pass over a text of the same length (copying it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "menus/HtmlText.h"

namespace {

void BM_HtmlTextOfAmpersands(benchmark::State& state) {
  const std::string html(static_cast<std::size_t>(state.range(0)), '&');
  for (auto _ : state) benchmark::DoNotOptimize(tarvel::plainTextFromHtml(html));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HtmlTextOfAmpersands)->Arg(500000)->Arg(2000000)->Unit(benchmark::kMillisecond);

// References every few characters, each decoded.
void BM_HtmlTextOfReferences(benchmark::State& state) {
  std::string html;
  while (html.size() < static_cast<std::size_t>(state.range(0))) html += "a &amp; b&#x41;";
  for (auto _ : state) benchmark::DoNotOptimize(tarvel::plainTextFromHtml(html));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
}
BENCHMARK(BM_HtmlTextOfReferences)->Arg(2000000)->Unit(benchmark::kMillisecond);

void BM_FloorCopyOfTheSameLength(benchmark::State& state) {
  const std::string html(static_cast<std::size_t>(state.range(0)), '&');
  for (auto _ : state) {
    std::string copy;
    for (char c : html) copy += c;
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FloorCopyOfTheSameLength)->Arg(2000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
