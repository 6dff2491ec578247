// External command runs: start-to-handler latency of a short program against a bare
// posix_spawn + waitpid, and how fast a large output travels through the pipes into one
// handler call.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/external/ExternalCommandRunner.h"
#include "platform/common/GlibRunLoop.h"

extern char** environ;

namespace {

constexpr std::size_t kLargeOutputBytes = 50 * 1024 * 1024;
std::string selfPath;

// Writer mode of this program: `--write-bytes N` writes N bytes of text to standard output.
int writeBytes(std::size_t total) {
  std::string block(1024 * 1024, 'x');
  while (total > 0) {
    const std::size_t chunk = total < block.size() ? total : block.size();
    const ssize_t written = ::write(STDOUT_FILENO, block.data(), chunk);
    if (written <= 0) return 1;
    total -= static_cast<std::size_t>(written);
  }
  return 0;
}

void BM_PosixSpawnAndWaitpid(benchmark::State& state) {
  char path[] = "/bin/true";
  char* argv[] = {path, nullptr};
  for (auto _ : state) {
    pid_t pid = -1;
    if (::posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      return;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_PosixSpawnAndWaitpid)->UseRealTime()->Unit(benchmark::kMicrosecond);

// From doCommand to the result handler's call on the main thread, for /bin/true.
void BM_SingleShotTrueStartToHandler(benchmark::State& state) {
  tarvel::platform::GlibRunLoop loop;
  std::int64_t lastStatus = -1;
  tarvel::ExternalCommandRunner runner(
      loop,
      [&](const std::string&, const tarvel::ScriptList& arguments) {
        lastStatus = arguments.at(2).integerValue();
        loop.quit();
      },
      [](const std::string&) {});
  const tarvel::ScriptRecord record{{"commandpath", "/bin/true"}, {"handler", "Done"}};
  for (auto _ : state) {
    runner.doCommand(record);
    loop.run();
  }
  if (lastStatus != 0) state.SkipWithError("the program did not end with status 0");
  while (runner.activeRunCount() > 0) g_main_context_iteration(loop.context(), FALSE);
}
BENCHMARK(BM_SingleShotTrueStartToHandler)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 50 MB on standard output, delivered whole in the one call of a single-shot run.
void BM_SingleShotFiftyMegabytes(benchmark::State& state) {
  tarvel::platform::GlibRunLoop loop;
  std::size_t delivered = 0;
  tarvel::ExternalCommandRunner runner(
      loop,
      [&](const std::string&, const tarvel::ScriptList& arguments) {
        delivered = arguments.at(0).text().size();
        loop.quit();
      },
      [](const std::string&) {});
  const tarvel::ScriptRecord record{
      {"commandpath", selfPath},
      {"argvlist", tarvel::ScriptList{tarvel::ScriptValue("--write-bytes"),
                                      tarvel::ScriptValue(std::to_string(kLargeOutputBytes))}},
      {"handler", "Large"}};
  for (auto _ : state) {
    delivered = 0;
    runner.doCommand(record);
    loop.run();
    if (delivered != kLargeOutputBytes) {
      state.SkipWithError("the output did not arrive whole");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeOutputBytes));
  while (runner.activeRunCount() > 0) g_main_context_iteration(loop.context(), FALSE);
}
BENCHMARK(BM_SingleShotFiftyMegabytes)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-bytes") == 0)
    return writeBytes(std::strtoull(argv[2], nullptr, 10));
  char buffer[4096] = {};
  if (::readlink("/proc/self/exe", buffer, sizeof buffer - 1) > 0) selfPath = buffer;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
