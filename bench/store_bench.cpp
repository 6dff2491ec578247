// DictHandleList "push" onto a stored list of 100,000 items, measured on the command
// function itself and, for comparison, with the conversions of a command round trip
// (parameter descriptor -> list, reply -> descriptor) around it.

#include <benchmark/benchmark.h>

#include "commands/CommandParameters.h"
#include "commands/collections/HandleCommands.h"
#include "commands/collections/NumberCommands.h"
#include "commands/store/DictCommands.h"
#include "values/Conversion.h"

namespace {

using tarvel::ScriptList;
using tarvel::ScriptValue;

// Serves both as the starting length and as the number of pushes between two trims.
constexpr std::size_t kStoredItems = 100000;

// Stores "job0" to "job99999" under "vars" and "queue", the names that the push benchmarks and
// trimQueue use too.
void fillQueue(tarvel::ScriptVariableStore& store) {
  ScriptList items;
  items.reserve(kStoredItems);
  for (std::size_t k = 0; k < kStoredItems; ++k) items.emplace_back("job" + std::to_string(k));
  tarvel::DictsetValue(store,
                       {ScriptValue("vars"), ScriptValue("queue"), ScriptValue(std::move(items))});
}

// Brings the stored list back to its starting size now and then, outside the timing.
void trimQueue(benchmark::State& state, tarvel::ScriptVariableStore& store, std::size_t& pushed) {
  // The first 99,999 calls return here and the 100,000th goes on to trim, so the list grows from
  // 100,000 to at most 200,000 items before it is cut back. The counter belongs to the caller and
  // must start at 0 together with a freshly filled store.
  if (++pushed < kStoredItems) return;
  state.PauseTiming();
  tarvel::DictHandleList(store, {ScriptValue("vars"), ScriptValue("queue"), ScriptValue("head"),
                                 ScriptValue::integer(kStoredItems)});
  pushed = 0;
  state.ResumeTiming();
}

void DictHandleListPush(benchmark::State& state) {
  tarvel::ScriptVariableStore store;
  fillQueue(store);
  // The parameter list is made once and reused, so the loop does not pay for building it.
  const ScriptList items{ScriptValue("vars"), ScriptValue("queue"), ScriptValue("push"),
                         ScriptValue("next job")};
  std::size_t pushed = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarvel::DictHandleList(store, items));
    trimQueue(state, store, pushed);
  }
}
BENCHMARK(DictHandleListPush);

// The conversions of a command round trip alone, for the same parameter and reply.
void CommandRoundTripConversions(benchmark::State& state) {
  // Only this first conversion to a descriptor is left out of the timing; the loop turns it back
  // into a list on each pass, as a command does with its parameter.
  const auto direct = tarvel::descriptorFromScriptValue(ScriptValue(ScriptList{
      ScriptValue("vars"), ScriptValue("queue"), ScriptValue("push"), ScriptValue("next job")}));
  for (auto _ : state) {
    ScriptList items = tarvel::listParameter(direct);
    // The reply is made from a missing value on the spot, so no store is involved and the time is
    // that of the conversions alone.
    benchmark::DoNotOptimize(tarvel::descriptorFromScriptValue(ScriptValue::missing()));
    benchmark::DoNotOptimize(items);
  }
}
BENCHMARK(CommandRoundTripConversions);

void DictHandleListPushWithRoundTrip(benchmark::State& state) {
  tarvel::ScriptVariableStore store;
  fillQueue(store);
  const auto direct = tarvel::descriptorFromScriptValue(ScriptValue(ScriptList{
      ScriptValue("vars"), ScriptValue("queue"), ScriptValue("push"), ScriptValue("next job")}));
  std::size_t pushed = 0;
  for (auto _ : state) {
    // Each pass converts the parameter, pushes, then converts the reply, so the result can be set
    // against the two benchmarks above, which time these parts separately.
    auto reply = tarvel::DictHandleList(store, tarvel::listParameter(direct));
    benchmark::DoNotOptimize(tarvel::descriptorFromScriptValue(*reply));
    trimQueue(state, store, pushed);
  }
}
BENCHMARK(DictHandleListPushWithRoundTrip);

void DictHandleNumberAdd(benchmark::State& state) {
  tarvel::ScriptVariableStore store;
  // Nothing is stored under "n" beforehand, so the first call meets an absent key. The same store
  // then serves the remaining calls.
  const ScriptList items{ScriptValue("vars"), ScriptValue("n"), ScriptValue("+"),
                         ScriptValue::real(0.1)};
  for (auto _ : state) benchmark::DoNotOptimize(tarvel::DictHandleNumber(store, items));
}
BENCHMARK(DictHandleNumberAdd);

void DictsetAndGetValue(benchmark::State& state) {
  tarvel::ScriptVariableStore store;
  // The same key is written on each pass, so the store does not grow with the iterations. One
  // iteration covers a set and a get together.
  const ScriptList set{ScriptValue("vars"), ScriptValue("k"), ScriptValue("v")};
  const ScriptList get{ScriptValue("vars"), ScriptValue("k")};
  for (auto _ : state) {
    tarvel::DictsetValue(store, set);
    benchmark::DoNotOptimize(tarvel::DictgetValue(store, get));
  }
}
BENCHMARK(DictsetAndGetValue);

}  // namespace

BENCHMARK_MAIN();
