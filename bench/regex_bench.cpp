// "ismatched" on a short text with a cached pattern: the helper and the command against
// ICU called directly on the same pattern and text.

#include <benchmark/benchmark.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <lua.hpp>
#include <string>

#include "commands/regex/IcuRegex.h"
#include "commands/regex/RegexCommand.h"
#include "commands/regex/Utf16Text.h"
#include "support/AppletFixture.h"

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

// ICU directly, converting the UTF-8 text each time with ICU's converter, as any caller
// holding UTF-8 must.
void RawIcuFindFromUtf8(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  std::u16string pattern = tarvel::utf16FromUtf8(kPattern);
  URegularExpression* regex =
      uregex_open(pattern.data(), static_cast<int32_t>(pattern.size()), 0, nullptr, &status);
  std::u16string text(kText.size(), u'\0');
  for (auto _ : state) {
    int32_t written = 0;
    u_strFromUTF8WithSub(text.data(), static_cast<int32_t>(text.size()), &written, kText.data(),
                         static_cast<int32_t>(kText.size()), 0xFFFD, nullptr, &status);
    uregex_setText(regex, text.data(), written, &status);
    benchmark::DoNotOptimize(uregex_find(regex, 0, &status));
  }
  uregex_close(regex);
}
BENCHMARK(RawIcuFindFromUtf8);

// ICU directly on the UTF-8 text itself, through a UTF-8 UText (no conversion by the caller).
void RawIcuFindOnUtf8Text(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  std::u16string pattern = tarvel::utf16FromUtf8(kPattern);
  URegularExpression* regex =
      uregex_open(pattern.data(), static_cast<int32_t>(pattern.size()), 0, nullptr, &status);
  UText text = UTEXT_INITIALIZER;
  for (auto _ : state) {
    utext_openUTF8(&text, kText.data(), static_cast<int64_t>(kText.size()), &status);
    uregex_setUText(regex, &text, &status);
    benchmark::DoNotOptimize(uregex_find(regex, 0, &status));
  }
  uregex_close(regex);
  utext_close(&text);
}
BENCHMARK(RawIcuFindOnUtf8Text);

void HelperIsMatched(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tarvel::regexIsMatched(kPattern, kText));
}
BENCHMARK(HelperIsMatched);

// The command as the script's quick road calls it: texts only, no values made of them.
void RegexOfTextsIsMatched(benchmark::State& state) {
  const std::string_view texts[] = {"ismatched", kPattern, kText};
  for (auto _ : state) benchmark::DoNotOptimize(tarvel::regexOfTexts(texts));
}
BENCHMARK(RegexOfTextsIsMatched);

void RegexCommandIsMatched(benchmark::State& state) {
  const tarvel::ScriptList arguments = {"ismatched", kPattern, kText};
  for (auto _ : state) benchmark::DoNotOptimize(tarvel::regex(arguments));
}
BENCHMARK(RegexCommandIsMatched);

// The round trip from Lua, timed per call over loops of 1000 in one handler: as scripts
// write it (the parameter table built at each call), with the table built once (the host's
// share alone), the same with the command in a local, and the loop with the table and no
// call (the script's own share).
const char* kLoopScript = R"(
  local P, T = "(?i)b[a-z]+o", "the quick brown fox"
  function doeach(n) for i = 1, n do tarvel.regex{"ismatched", P, T} end end
  function doonce(n) local p = {"ismatched", P, T} for i = 1, n do tarvel.regex(p) end end
  function dolocal(n) local r, p = tarvel.regex, {"ismatched", P, T} for i = 1, n do r(p) end end
  function dotableonly(n) for i = 1, n do local p = {"ismatched", P, T} end end
)";

void LuaLoop(benchmark::State& state, const char* handler) {
  tarvel::testing::AppletFixture applet(kLoopScript);
  applet.launch();
  for (auto _ : state) applet.delegate().doAppleScriptWithFunction(handler, {1000});
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK_CAPTURE(LuaLoop, RegexCallTableEachTime, "doeach");
BENCHMARK_CAPTURE(LuaLoop, RegexCallTableOnce, "doonce");
BENCHMARK_CAPTURE(LuaLoop, TableWithoutCall, "dotableonly");
BENCHMARK_CAPTURE(LuaLoop, RegexLocalTableOnce, "dolocal");

// The floor of any Lua binding: a bare C function reading the three texts of its table and
// asking the helper, in a plain Lua state.
int bareIsMatched(lua_State* L) {
  std::size_t patternLength = 0, textLength = 0;
  lua_rawgeti(L, 1, 2);
  lua_rawgeti(L, 1, 3);
  const char* pattern = lua_tolstring(L, -2, &patternLength);
  const char* text = lua_tolstring(L, -1, &textLength);
  auto matched = tarvel::regexIsMatched(std::string_view(pattern, patternLength),
                                        std::string_view(text, textLength));
  lua_pushinteger(L, matched && *matched ? 1 : 0);
  return 1;
}

void BareLuaBinding(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_register(L, "ismatched", bareIsMatched);
  luaL_dostring(L, R"(
    local P, T = "(?i)b[a-z]+o", "the quick brown fox"
    function loop(n) local p = {"ismatched", P, T} for i = 1, n do ismatched(p) end end
  )");
  for (auto _ : state) {
    lua_getglobal(L, "loop");
    lua_pushinteger(L, 1000);
    lua_pcall(L, 1, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  lua_close(L);
}
BENCHMARK(BareLuaBinding);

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
