/*
 * Helpers that count this process's descriptors and children through /proc and wait for conditions
 * against a steady clock. pumpUntil carries the waiting for runs: waitForAllRuns and TearDown go
 * through it, because handler calls need the test's thread to run the loop. waitFor sleeps without
 * pumping, for effects that must show while main-thread work is held back.
 */
#include "commands/external/RunnerFixture.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tarvel::testing_external {

std::size_t openDescriptorCount() {
  std::size_t count = 0;
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return 0;
  while (dirent* entry = readdir(folder))
    if (entry->d_name[0] != '.') ++count;
  closedir(folder);
  return count - 1;  // the descriptor of the listing itself
}

std::size_t childProcessCount() {
  const long self = static_cast<long>(getpid());
  std::size_t count = 0;
  DIR* folder = opendir("/proc");
  if (!folder) return 0;
  while (dirent* entry = readdir(folder)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    // A process may end between the listing and this read; it is skipped then.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; comm may hold blanks and parentheses.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    // Read after the last parenthesis, "12 (a) b) S 7" leaves " S 7": state S, parent 7.
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    if (parent == self) ++count;
  }
  closedir(folder);
  return count;
}

bool waitFor(const std::function<bool()>& condition, double seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void RunnerTest::TearDown() {
  // A failed test must not leave programs behind for the next one.
  if (runner.activeRunCount() > 0) {
    runner.terminateAllCommands();
    waitForAllRuns(30);
  }
}

bool RunnerTest::pumpUntil(const std::function<bool()>& condition, double seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Work runs before the condition is tested, so that the condition sees its effects, and the
    // condition is tested before the time, so a last success still counts.
    loop.runPending();
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > limit) return false;
    loop.waitForWork(0.02);
  }
}

bool RunnerTest::waitForAllRuns(double seconds) {
  return pumpUntil([this] { return runner.activeRunCount() == 0; }, seconds);
}

std::size_t RunnerTest::registeredCount() const {
  std::size_t count = 0;
  for (const auto& list : runner.commandDicToTaskArrayDic()) count += list.tasks.size();
  return count;
}

// Gives the first list under an equal key, or nullptr when the key is not in the table.
const ExternalCommandRunner::TaskList* RunnerTest::listFor(const ScriptValue& key) const {
  for (const auto& list : runner.commandDicToTaskArrayDic())
    if (list.key == key) return &list;
  return nullptr;
}

// The pointers lead into calls and hold until the next handler call, which may move the whole
// vector.
std::vector<const HandlerCallRecord*> RunnerTest::callsNamed(const std::string& name) const {
  std::vector<const HandlerCallRecord*> found;
  for (const auto& call : calls)
    if (call.name == name) found.push_back(&call);
  return found;
}

ScriptList texts(std::initializer_list<const char*> items) {
  ScriptList list;
  for (const char* item : items) list.emplace_back(item);
  return list;
}

}  // namespace tarvel::testing_external
