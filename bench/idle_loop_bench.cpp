// Run-loop costs: an idle GLib loop must sleep without periodic wake-ups; timers should
// fire close to their due time; handing work to the main thread should be cheap.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <fstream>
#include <string>
#include <thread>

#include "platform/common/GlibRunLoop.h"
#include "platform/sim/ManualRunLoop.h"

namespace {

using tarvel::platform::GlibRunLoop;
using tarvel::platform::ManualRunLoop;

// Voluntary context switches of the calling thread so far: each sleep that ends counts one.
long voluntarySwitches() {
  std::ifstream status("/proc/thread-self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

// One second of an idle loop whose only timer ends the run: the wake-ups counted are the
// loop's own, and should stay at one or two.
void BM_IdleGlibLoopWakeups(benchmark::State& state) {
  GMainContext* context = g_main_context_new();
  long switches = 0;
  for (auto _ : state) {
    GlibRunLoop loop(context);
    loop.addTimer(1.0, false, [&] { loop.quit(); });
    long before = voluntarySwitches();
    loop.run();
    switches = voluntarySwitches() - before;
  }
  state.counters["wakeupsPerSecond"] = static_cast<double>(switches);
  g_main_context_unref(context);
}
BENCHMARK(BM_IdleGlibLoopWakeups)->Iterations(3)->Unit(benchmark::kMillisecond);

// How late a 10 ms timer fires, averaged over 50 firings.
void BM_GlibTimerLateness(benchmark::State& state) {
  GMainContext* context = g_main_context_new();
  double totalLate = 0;
  int firings = 0;
  for (auto _ : state) {
    GlibRunLoop loop(context);
    double due = loop.now() + 0.01;
    loop.addTimer(0.01, false, [&] {
      totalLate += loop.now() - due;
      ++firings;
      loop.quit();
    });
    loop.run();
  }
  state.counters["lateMicroseconds"] = firings ? totalLate / firings * 1e6 : 0;
  g_main_context_unref(context);
}
BENCHMARK(BM_GlibTimerLateness)->Iterations(50)->Unit(benchmark::kMillisecond);

// One runOnMainAndWait round trip from a worker to a running GLib loop. The loop runs on
// the benchmark's thread (its main thread); the measured iterations run on the worker.
void BM_GlibRunOnMainAndWait(benchmark::State& state) {
  GMainContext* context = g_main_context_new();
  long calls = 0;
  {
    GlibRunLoop loop(context);
    std::thread worker;
    loop.defer([&] {
      worker = std::thread([&] {
        for (auto _ : state) loop.runOnMainAndWait([&] { ++calls; });
        loop.quit();
      });
    });
    loop.run();
    worker.join();
  }
  benchmark::DoNotOptimize(calls);
  state.SetItemsProcessed(calls);
  g_main_context_unref(context);
}
BENCHMARK(BM_GlibRunOnMainAndWait);

// Virtual time: advancing over 1000 repeating timers for 10 periods.
void BM_ManualLoopAdvance(benchmark::State& state) {
  for (auto _ : state) {
    ManualRunLoop loop;
    long fired = 0;
    for (int i = 0; i < 1000; ++i) loop.addTimer(1.0 + i * 0.001, true, [&] { ++fired; });
    loop.advance(10);
    benchmark::DoNotOptimize(fired);
  }
  state.SetItemsProcessed(state.iterations() * 1000 * 10);
}
BENCHMARK(BM_ManualLoopAdvance)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
