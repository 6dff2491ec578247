// ListHandle "sort" of 100,000 texts with "localizedStandardCompare", against sorting the
// same texts with ICU collation alone (ucol_strcollUTF8 in std::sort, same collator
// attributes: default locale, numeric collation).

#include <benchmark/benchmark.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "commands/collections/HandleCommands.h"

namespace {

using tarvel::ScriptList;
using tarvel::ScriptValue;

// Collation cost depends on the number of comparisons, so the three benchmarks below share this
// one size to stay comparable.
constexpr std::size_t kTexts = 100000;

// File-name-like texts: words of mixed case, accents and numbers.
std::vector<std::string> makeTexts() {
  // Some entries differ only in case and some hold multi-byte UTF-8 letters, so many comparisons
  // cannot be settled by byte order alone.
  static const char* const words[] = {"report", "Report", "élan", "photo", "Photo",  "zebra",
                                      "Ärger",  "data",   "item", "Item",  "résumé", "notes"};
  // The fixed seed makes each call return the same texts in the same order, so the benchmarks all
  // sort equal input.
  std::mt19937 random(42);
  std::vector<std::string> texts;
  texts.reserve(kTexts);
  for (std::size_t k = 0; k < kTexts; ++k) {
    std::string text = words[random() % std::size(words)];
    // The number runs from 0 to 4999 without padding. Numeric collation puts "item 9" before "item
    // 10", where a bytewise comparison would put it after.
    text += " " + std::to_string(random() % 5000);
    if (random() % 3 == 0) text += "_" + std::string(words[random() % std::size(words)]);
    texts.push_back(std::move(text));
  }
  return texts;
}

void ListHandleSortLocalizedStandard(benchmark::State& state) {
  ScriptList list;
  for (auto& text : makeTexts()) list.emplace_back(std::move(text));
  const ScriptList items{ScriptValue(std::move(list)), ScriptValue("sort"),
                         ScriptValue("localizedStandardCompare")};
  for (auto _ : state) benchmark::DoNotOptimize(tarvel::ListHandle(items));
}
BENCHMARK(ListHandleSortLocalizedStandard)->Unit(benchmark::kMillisecond);

void IcuCollationSort(benchmark::State& state) {
  const std::vector<std::string> texts = makeTexts();
  const char* locale = uloc_getDefault();
  // ICU gives en_US_POSIX a collation of its own that keeps ASCII in code order, so that locale is
  // swapped for another id before the collator is opened.
  if (std::strcmp(locale, "en_US_POSIX") == 0) locale = "";
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(locale, &status);
  ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
  for (auto _ : state) {
    state.PauseTiming();
    // std::sort works in place, so each iteration needs a fresh unsorted copy; without it, later
    // iterations would time already sorted input. The copying stays outside the timing.
    std::vector<std::string> copy = texts;
    state.ResumeTiming();
    std::sort(copy.begin(), copy.end(), [&](const std::string& a, const std::string& b) {
      // ICU calls return early when handed a failed status, so each comparison starts with a new
      // one. Testing for UCOL_LESS gives false for equal texts, as std::sort requires.
      UErrorCode s = U_ZERO_ERROR;
      return ucol_strcollUTF8(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                              static_cast<int32_t>(b.size()), &s) == UCOL_LESS;
    });
    benchmark::DoNotOptimize(copy.data());
  }
  ucol_close(collator);
}
BENCHMARK(IcuCollationSort)->Unit(benchmark::kMillisecond);

void ListHandleSortCompare(benchmark::State& state) {
  ScriptList list;
  for (auto& text : makeTexts()) list.emplace_back(std::move(text));
  // No comparison name follows "sort" here, so this times the ordering that ListHandle falls back
  // on.
  const ScriptList items{ScriptValue(std::move(list)), ScriptValue("sort")};
  for (auto _ : state) benchmark::DoNotOptimize(tarvel::ListHandle(items));
}
BENCHMARK(ListHandleSortCompare)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
