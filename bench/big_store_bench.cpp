// Big script variable stores: `state` of a store of 100,000 entries, and a store of
// 1,000,000 entries loaded from and saved to its defaults file, with the peak memory of
// each (counters: file_MB, peak_MB over the memory before). Floors: reading and writing
// the file's bytes alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/HeadlessDriver.h"
#include "commands/store/ScriptVariableStore.h"
#include "platform/Files.h"
#include "platform/common/PlistUserDefaults.h"
#include "support/AppletFixture.h"

namespace {

using tarvel::RecordKey;
using tarvel::ScriptRecord;
using tarvel::ScriptValue;
using tarvel::ScriptVariableStore;
namespace fs = std::filesystem;

// Entries of three kinds: integers, reals and short texts.
void fill(ScriptVariableStore& store, std::size_t entries) {
  ScriptRecord& dictionary = store.dictionaryNamed(RecordKey("items"));
  dictionary.reserve(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    std::string key = "key" + std::to_string(i);
    switch (i % 3) {
      case 0:
        dictionary.set(RecordKey(key), ScriptValue::integer(static_cast<std::int64_t>(i)));
        break;
      case 1:
        dictionary.set(RecordKey(key), ScriptValue::real(static_cast<double>(i) / 7));
        break;
      default:
        dictionary.set(RecordKey(key), ScriptValue("text " + std::to_string(i)));
    }
  }
}

// Resident memory in bytes: now, and the peak since the last reset.
std::size_t statusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field))) * 1024;
  return 0;
}
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct PeakMeter {
  std::size_t before;
  PeakMeter() {
    // Freed memory goes back to the system first, so that what is measured is new.
    malloc_trim(0);
    resetPeak();
    before = statusBytes("VmRSS:");
  }
  double megabytes() const { return (statusBytes("VmHWM:") - before) / 1e6; }
};

class StoreFile {
 public:
  StoreFile() {
    char pattern[] = "/tmp/tarvel-bigstore-XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  ~StoreFile() { fs::remove_all(folder_); }
  const std::string& folder() const { return folder_; }
  std::string path() const { return folder_ + "/big.plist"; }
  double megabytes() const { return static_cast<double>(fs::file_size(path())) / 1e6; }

 private:
  std::string folder_;
};

// A file holding a store of a million entries, written once and removed at exit (it is
// about 100 MB, so a leftover per run fills /tmp).
StoreFile& millionEntryFile() {
  static StoreFile file;
  static const bool written = [] {
    ScriptVariableStore store;
    fill(store, 1000000);
    tarvel::platform::PlistUserDefaults defaults("big", file.folder());
    store.saveToDefaults(defaults);
    return true;
  }();
  (void)written;
  return file;
}

void BM_StateWith100000Entries(benchmark::State& state) {
  tarvel::testing::AppletFixture applet("function doinit() end\n");
  applet.launch();
  fill(applet.delegate().scriptVariableStore(), 100000);
  std::FILE* sink = std::fopen("/dev/null", "w");
  tarvel::ProtocolOutput output(sink);
  tarvel::HeadlessDriver driver(applet.delegate(), applet.desktop(), applet.statusBar(),
                                applet.loop(), &applet.loop(), output);
  for (auto _ : state) driver.submitLine("state");
  std::fclose(sink);
}
BENCHMARK(BM_StateWith100000Entries)->Unit(benchmark::kMillisecond);

void BM_LoadStoreOf1000000Entries(benchmark::State& state) {
  StoreFile& file = millionEntryFile();
  double peak = 0;
  for (auto _ : state) {
    PeakMeter meter;
    {
      tarvel::platform::PlistUserDefaults defaults("big", file.folder());
      ScriptVariableStore store;
      store.loadFromDefaults(defaults);
      benchmark::DoNotOptimize(store.scriptVarDic().size());
      peak = meter.megabytes();
    }
  }
  state.counters["file_MB"] = file.megabytes();
  state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_LoadStoreOf1000000Entries)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SaveStoreOf1000000Entries(benchmark::State& state) {
  StoreFile file;
  ScriptVariableStore store;
  fill(store, 1000000);
  tarvel::platform::PlistUserDefaults defaults("big", file.folder());
  double peak = 0;
  for (auto _ : state) {
    PeakMeter meter;
    benchmark::DoNotOptimize(store.saveToDefaults(defaults));
    peak = meter.megabytes();
  }
  state.counters["file_MB"] = file.megabytes();
  state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_SaveStoreOf1000000Entries)->Unit(benchmark::kMillisecond)->Iterations(1);

// Floors: the file's bytes read, and written atomically, with nothing made of them.
void BM_FloorReadTheFile(benchmark::State& state) {
  StoreFile& file = millionEntryFile();
  for (auto _ : state) {
    std::ifstream in(file.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    benchmark::DoNotOptimize(bytes.str().size());
  }
}
BENCHMARK(BM_FloorReadTheFile)->Unit(benchmark::kMillisecond);

void BM_FloorWriteTheFile(benchmark::State& state) {
  StoreFile& file = millionEntryFile();
  std::ifstream in(file.path(), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  for (auto _ : state)
    benchmark::DoNotOptimize(tarvel::platform::writeFileAtomically(file.folder() + "/copy", text));
}
BENCHMARK(BM_FloorWriteTheFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
