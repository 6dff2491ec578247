/*
 * Puts one runner under heavy load and under programs that stay silent, and checks that each run
 * reports its end once and the host stays usable. The tests start runs with doCommand, pump the
 * loop until the running-program table shows them, stop them or let them finish, and last read the
 * recorded calls. Registration and handler calls happen on the test's own thread, so they advance
 * while the test pumps and stand still otherwise.
 */
#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "commands/external/RunnerFixture.h"

namespace tarvel::testing_external {
namespace {

using ReliabilityTest = RunnerTest;

TEST_F(ReliabilityTest, TwoHundredRunsAtOnceHalfOfThemStopped) {
  // Taken before the first run, so that descriptors and children the process already has do not
  // count as leaks at the end.
  const std::size_t descriptors = openDescriptorCount();
  const std::size_t children = childProcessCount();

  // Runs 0..99 are stopped: even ones under ten shared names, odd ones by their record.
  // Runs 100..199 end by themselves: even ones named, odd ones not.
  std::vector<ScriptRecord> stoppedByRecord;
  for (int i = 0; i < 200; ++i) {
    const bool stopped = i < 100;
    const std::string index = std::to_string(i);
    ScriptRecord record{{"handler", "Run" + index}};
    if (stopped) {
      record.set("commandpath", "/bin/sleep");
      // The second argument makes every record different; sleep adds its arguments.
      record.set("argvlist", texts({"30", ("0.00" + index).c_str()}));
    } else {
      record.set("commandpath", "/bin/echo");
      record.set("argvlist", texts({index.c_str()}));
    }
    // Even i leave 0, 2, 4, 6 or 8 here: run 42 becomes "stop2" and run 142 "keep2", so ten
    // stopped runs share each of five names.
    if (i % 2 == 0) record.set("name", (stopped ? "stop" : "keep") + std::to_string(i % 10));
    if (i % 5 == 0) record.set("interval", ScriptValue::real(0.2));
    // Copied after the last set, since an unnamed run is stopped by an equal record: without the
    // interval, run 5 would not be found.
    if (stopped && i % 2 == 1) stoppedByRecord.push_back(record);
    runner.doCommand(record);
  }

  // Every stopped run is listed once it has been registered; kept runs may come and go.
  auto stoppedRegistered = [&] {
    std::size_t count = 0;
    for (const auto& list : runner.commandDicToTaskArrayDic()) {
      if (list.key.isText() && list.key.text().rfind("stop", 0) == 0) count += list.tasks.size();
      if (list.key.isRecord()) {
        const ScriptValue* path = list.key.record().find("commandpath");
        if (path && *path == ScriptValue("/bin/sleep")) count += list.tasks.size();
      }
    }
    return count;
  };
  ASSERT_TRUE(pumpUntil([&] { return stoppedRegistered() == 100; }, 60));

  for (int n = 0; n < 10; n += 2) runner.terminateCommand(ScriptValue("stop" + std::to_string(n)));
  for (const ScriptRecord& record : stoppedByRecord) runner.terminateCommand(ScriptValue(record));
  ASSERT_TRUE(waitForAllRuns(120));

  std::map<std::string, std::vector<const HandlerCallRecord*>> byName;
  for (const auto& call : calls) byName[call.name].push_back(&call);
  ASSERT_EQ(byName.size(), 200u);
  for (int i = 0; i < 200; ++i) {
    const auto& runCalls = byName["doCommandResultRun" + std::to_string(i)];
    ASSERT_FALSE(runCalls.empty()) << i;
    std::size_t finals = 0;
    for (const auto* call : runCalls) finals += call->ended() ? 1 : 0;
    EXPECT_EQ(finals, 1u) << i;
    EXPECT_TRUE(runCalls.back()->ended()) << i;
    EXPECT_EQ(runCalls.back()->status(), ScriptValue::integer(i < 100 ? 15 : 0)) << i;
    if (i >= 100) {
      std::string out;
      // A polled run may hand over its output in parts, so the parts are joined: run 140 must give
      // "140" and a line break in total.
      for (const auto* call : runCalls) out += call->out();
      EXPECT_EQ(out, std::to_string(i) + "\n") << i;
    }
  }
  EXPECT_TRUE(runner.commandDicToTaskArrayDic().empty());
  EXPECT_EQ(openDescriptorCount(), descriptors);
  EXPECT_EQ(childProcessCount(), children);
}

TEST_F(ReliabilityTest, SilentAndClosedProgramsLeaveTheHostResponsive) {
  // Programs that keep running without writing: one closes both its streams first.
  const char* closesOutput = "exec >&- 2>&-; sleep 3";
  const char* neverWrites = "sleep 3";
  for (const char* script : {closesOutput, neverWrites}) {
    for (bool polling : {false, true}) {
      ScriptRecord record{{"commandpath", "/bin/sh"},
                          {"argvlist", texts({"-c", script})},
                          {"handler", polling ? "Polled" : "Single"}};
      if (polling) record.set("interval", ScriptValue::real(0.1));
      runner.doCommand(record);
    }
  }
  ASSERT_TRUE(pumpUntil([&] { return registeredCount() == 4; }));

  // Other events reach the main thread and are handled while the programs run.
  std::atomic<int> handled{0};
  std::atomic<int> handledWhileRunning{0};
  std::thread source([&] {
    for (int i = 0; i < 5; ++i) {
      loop.runOnMainAndWait([&] {
        ++handled;
        if (calls.empty() && registeredCount() == 4) ++handledWhileRunning;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  ASSERT_TRUE(pumpUntil([&] { return handled.load() == 5; }));
  // Each round blocks the source thread until the main thread has done its work, so joining before
  // all five are handled would leave both waiting for each other.
  source.join();
  EXPECT_EQ(handledWhileRunning.load(), 5);

  ASSERT_TRUE(waitForAllRuns());
  ASSERT_EQ(calls.size(), 4u);
  for (const auto& call : calls) {
    EXPECT_EQ(call.out(), "");
    EXPECT_EQ(call.err(), "");
    EXPECT_EQ(call.status(), ScriptValue::integer(0));
  }
}

}  // namespace
}  // namespace tarvel::testing_external
