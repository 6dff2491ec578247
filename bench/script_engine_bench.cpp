// Costs of the Lua script engine: a handler call through CompiledScript::call against the bare
// Lua C API, and a command round trip (Lua -> descriptor -> host -> descriptor -> Lua).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <lua.hpp>
#include <memory>
#include <string>

#include "script/LuaScriptEngine.h"

namespace {

using namespace tarvel;

// A record shaped like the application records handed to every handler.
Descriptor applicationRecord() {
  // Five text fields and five integers. The handlers doresult and recordloop in kScript read
  // "name", so that key has to stay.
  return Descriptor::userRecord({
      {"name", Descriptor::text("Finder")},
      {"bundleidentifier", Descriptor::text("org.example.finder")},
      {"path", Descriptor::text("/usr/share/applications/finder.desktop")},
      {"processidentifier", Descriptor::int32(4242)},
      {"isactive", Descriptor::int32(1)},
      {"ishidden", Descriptor::int32(0)},
      {"windowtitle", Descriptor::text("Home")},
      {"screenwidth", Descriptor::int32(1920)},
      {"screenheight", Descriptor::int32(1080)},
      {"version", Descriptor::text("1.0")},
  });
}

// Both the engine and the bare Lua state load this text. Loading only defines the functions; the
// global "tarvel" is looked up when a loop runs, so the bare state can load it without having that
// table.
constexpr const char* kScript = R"(
function doidle(app, host) return nil end
function doresult(app, host) return {idlesec = 5, result = app.name} end
function commandloop(n) for i = 1, n do tarvel.currentAppInfoDic() end end
function commandparamloop(n) for i = 1, n do tarvel.NSLog("x") end end
function recordloop(n) local r for i = 1, n do r = tarvel.currentAppInfoDic() end return r.name end
)";

// Owns a temporary folder holding kScript as main.scpt. The path is good only while the object
// lives, because the destructor removes the whole folder.
class ScriptFile {
 public:
  ScriptFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvel-bench-XXXXXX").string();
    // mkdtemp overwrites the trailing X characters in place, so it needs a writable buffer, and
    // the folder name may be read from it only after the call.
    if (!mkdtemp(pattern.data())) std::abort();
    folder_ = pattern;
    path_ = (folder_ / "main.scpt").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the Fixture constructor loads the file.
    std::ofstream(path_) << kScript;
  }
  ~ScriptFile() { std::filesystem::remove_all(folder_); }
  const std::string& path() const { return path_; }

 private:
  std::filesystem::path folder_;
  std::string path_;
};

// Member order matters: the file is written before the constructor body loads it. Destruction runs
// in reverse, so script and engine go first, while the reply and record that the callback reads
// still exist.
struct Fixture {
  ScriptFile file;
  Descriptor reply = Descriptor::int32(1);
  bool recordReply = false;
  Descriptor record = applicationRecord();
  std::unique_ptr<ScriptEngine> engine;
  std::shared_ptr<CompiledScript> script;

  Fixture() {
    ScriptHost host;
    // The names have to match the functions that kScript calls on tarvel.
    host.commands = {{"NSLog", fourCharCode("Trvl"), fourCharCode("nslg"), {}},
                     {"currentAppInfoDic", fourCharCode("Trvl"), fourCharCode("cinf"), {}}};
    // The callback captures this, so a Fixture must stay at the address where it was built. It
    // ignores the codes and the parameter, and returns a copy of the chosen descriptor.
    host.sendCommand = [this](FourCharCode, FourCharCode,
                              const std::optional<Descriptor>&) -> std::optional<Descriptor> {
      return recordReply ? record : reply;
    };
    engine = makeLuaScriptEngine(std::move(host));
    script = engine->load(file.path());
    if (!script) std::abort();
  }
};

void BM_BareLuaHandlerCall(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_dostring(L, kScript);
  // Two tables like the two context records, built once.
  for (int t = 0; t < 2; ++t) {
    // Lua passes tables by reference, so two fields do here where applicationRecord has ten: the
    // size does not change the cost of the call.
    lua_newtable(L);
    lua_pushstring(L, "Finder");
    lua_setfield(L, -2, "name");
    lua_pushinteger(L, 4242);
    lua_setfield(L, -2, "processidentifier");
  }
  // luaL_ref pops the top table, so the second one made becomes host and the first app. The stack
  // is then empty for the loop.
  const int host = luaL_ref(L, LUA_REGISTRYINDEX);
  const int app = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_getglobal(L, "doidle");
    lua_rawgeti(L, LUA_REGISTRYINDEX, app);
    lua_rawgeti(L, LUA_REGISTRYINDEX, host);
    if (lua_pcall(L, 2, 1, 0) != LUA_OK) state.SkipWithError("call failed");
    // lua_pcall leaves one value, either the result or an error message, so a single pop keeps the
    // stack level in both cases.
    lua_pop(L, 1);
  }
  lua_close(L);
}
BENCHMARK(BM_BareLuaHandlerCall);

void BM_CompiledScriptCallTwoRecords(benchmark::State& state) {
  Fixture fixture;
  // Built once outside the loop. The two list items arrive as the app and host parameters of the
  // handler, and doidle returns nil, which leaves mainly the cost of calling and passing
  // arguments.
  const std::optional<Descriptor> arguments =
      Descriptor::list({applicationRecord(), applicationRecord()});
  const std::string name = "doidle";
  for (auto _ : state) {
    CallOutcome outcome = fixture.script->call(name, arguments);
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_CompiledScriptCallTwoRecords);

void BM_CompiledScriptCallWithRecordResult(benchmark::State& state) {
  Fixture fixture;
  const std::optional<Descriptor> arguments =
      Descriptor::list({applicationRecord(), applicationRecord()});
  // Unlike doidle, this handler reads app.name and returns a two-field table, so the gap to the
  // benchmark above shows what a record result adds.
  const std::string name = "doresult";
  for (auto _ : state) {
    CallOutcome outcome = fixture.script->call(name, arguments);
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_CompiledScriptCallWithRecordResult);

// Each iteration runs one handler that sends 1000 commands; times are per command.
void commandLoop(benchmark::State& state, const char* handler, bool recordReply) {
  Fixture fixture;
  // Setting the flag after construction is enough, because the callback reads it at each command.
  fixture.recordReply = recordReply;
  constexpr int kCommands = 1000;
  // The single list item becomes the loop count n of the handler.
  const std::optional<Descriptor> arguments = Descriptor::list({Descriptor::int32(kCommands)});
  for (auto _ : state) {
    CallOutcome outcome = fixture.script->call(handler, arguments);
    if (outcome.error) state.SkipWithError(outcome.error->message.c_str());
  }
  // items_per_second counts commands; the time of one iteration in µs is ns per command.
  state.SetItemsProcessed(state.iterations() * kCommands);
}

void BM_CommandRoundTripNoParameter(benchmark::State& state) {
  commandLoop(state, "commandloop", false);
}
BENCHMARK(BM_CommandRoundTripNoParameter);

void BM_CommandRoundTripTextParameter(benchmark::State& state) {
  // The handler sends the text "x" with each command and gets the same integer reply as the loop
  // without a parameter, so the difference is the cost of the parameter.
  commandLoop(state, "commandparamloop", false);
}
BENCHMARK(BM_CommandRoundTripTextParameter);

void BM_CommandRoundTripRecordReply(benchmark::State& state) {
  // Each command is answered with the ten-field record. The handler keeps the last one and returns
  // its name, so the replies are used by the script.
  commandLoop(state, "recordloop", true);
}
BENCHMARK(BM_CommandRoundTripRecordReply);

// The host's share of the record round trip: copying the reply record it hands back.
void BM_HostCopiesReplyRecord(benchmark::State& state) {
  const Descriptor record = applicationRecord();
  for (auto _ : state) {
    std::optional<Descriptor> reply = record;
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_HostCopiesReplyRecord);

}  // namespace

BENCHMARK_MAIN();
