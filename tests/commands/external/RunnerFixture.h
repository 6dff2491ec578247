#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "commands/external/ExternalCommandRunner.h"
#include "platform/sim/ManualRunLoop.h"
#include "values/ScriptValue.h"

namespace tarvel::testing_external {

struct HandlerCallRecord {
  std::string name;
  ScriptList arguments;
  bool onMainThread = false;

  const std::string& out() const { return arguments.at(0).text(); }
  const std::string& err() const { return arguments.at(1).text(); }
  const ScriptValue& status() const { return arguments.at(2); }
  bool ended() const { return status().isInteger(); }
};

// Open file descriptors of this process.
std::size_t openDescriptorCount();
// Processes whose parent is this process, zombies included.
std::size_t childProcessCount();
// Polls (real time, no loop pumping) until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, double seconds);

// A runner on a manual run loop whose main thread is the test's: handler calls and log
// lines are recorded, and the test pumps the loop while it waits.
class RunnerTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Runs main-thread work until the condition holds or `seconds` of real time have passed.
  bool pumpUntil(const std::function<bool()>& condition, double seconds = 30);
  bool waitForAllRuns(double seconds = 30);
  // The number of programs listed in the running-program table.
  std::size_t registeredCount() const;
  const ExternalCommandRunner::TaskList* listFor(const ScriptValue& key) const;
  std::vector<const HandlerCallRecord*> callsNamed(const std::string& name) const;

  platform::ManualRunLoop loop;
  std::vector<HandlerCallRecord> calls;
  std::vector<std::string> logLines;
  std::function<void(const HandlerCallRecord&)> onCall;
  ExternalCommandRunner runner{loop,
                               [this](const std::string& name, const ScriptList& arguments) {
                                 calls.push_back({name, arguments, loop.isMainThread()});
                                 if (onCall) onCall(calls.back());
                               },
                               [this](const std::string& line) { logLines.push_back(line); }};
};

ScriptList texts(std::initializer_list<const char*> items);

}  // namespace tarvel::testing_external
