// "ismatched" on a short text with a cached pattern: the helper and the command against
// ICU called directly on the same pattern and text.

#include <benchmark/benchmark.h>
#include <unicode/uregex.h>

#include <string>

#include "commands/regex/IcuRegex.h"
#include "commands/regex/RegexCommand.h"
#include "commands/regex/Utf16Text.h"

namespace {

const std::string kPattern = "(?i)b[a-z]+o";
const std::string kText = "the quick brown fox";

// The floor: a pattern compiled once, the text already UTF-16, one search per iteration.
void RawIcuFind(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  std::u16string pattern = tarvel::utf16FromUtf8(kPattern);
  URegularExpression* regex =
      uregex_open(pattern.data(), static_cast<int32_t>(pattern.size()), 0, nullptr, &status);
  std::u16string text = tarvel::utf16FromUtf8(kText);
  for (auto _ : state) {
    uregex_setText(regex, text.data(), static_cast<int32_t>(text.size()), &status);
    benchmark::DoNotOptimize(uregex_find(regex, 0, &status));
  }
  uregex_close(regex);
}
BENCHMARK(RawIcuFind);

// ICU directly, converting the UTF-8 text each time as any caller holding UTF-8 must.
void RawIcuFindFromUtf8(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  std::u16string pattern = tarvel::utf16FromUtf8(kPattern);
  URegularExpression* regex =
      uregex_open(pattern.data(), static_cast<int32_t>(pattern.size()), 0, nullptr, &status);
  std::u16string text;
  for (auto _ : state) {
    tarvel::utf16FromUtf8(kText, text);
    uregex_setText(regex, text.data(), static_cast<int32_t>(text.size()), &status);
    benchmark::DoNotOptimize(uregex_find(regex, 0, &status));
  }
  uregex_close(regex);
}
BENCHMARK(RawIcuFindFromUtf8);

void HelperIsMatched(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tarvel::regexIsMatched(kPattern, kText));
}
BENCHMARK(HelperIsMatched);

void RegexCommandIsMatched(benchmark::State& state) {
  const tarvel::ScriptList arguments = {"ismatched", kPattern, kText};
  for (auto _ : state) benchmark::DoNotOptimize(tarvel::regex(arguments));
}
BENCHMARK(RegexCommandIsMatched);

// Without the cache every call compiles the pattern: what the cache saves.
void CompileEveryTime(benchmark::State& state) {
  for (auto _ : state) {
    auto compiled = tarvel::IcuRegex::compile(kPattern);
    std::u16string text = tarvel::utf16FromUtf8(kText);
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(compiled->handle(), text.data(), static_cast<int32_t>(text.size()), &status);
    benchmark::DoNotOptimize(uregex_find(compiled->handle(), 0, &status));
  }
}
BENCHMARK(CompileEveryTime);

}  // namespace

BENCHMARK_MAIN();
