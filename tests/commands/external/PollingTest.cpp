/*
 * Runs real shell programs whose records carry an interval and checks the handler calls made for
 * their output. Each test starts a run, waits with waitForAllRuns and then looks at the calls the
 * fixture has collected. The pieces are joined before they are compared, because timing decides
 * how the output is divided among the calls. Calls before the last have a missing status, and the
 * last one brings the exit status.
 */
#include <string>

#include "commands/external/RunnerFixture.h"

namespace tarvel::testing_external {
namespace {

ScriptRecord pollingShell(const std::string& script, ScriptValue interval,
                          const char* handler = "Poll") {
  return ScriptRecord{{"commandpath", "/bin/sh"},
                      {"argvlist", texts({"-c", script.c_str()})},
                      {"handler", handler},
                      {"interval", std::move(interval)}};
}

using PollingTest = RunnerTest;

// Every call but the last has status missing value, the last has the exit status.
void expectOneFinalCallLast(const std::vector<HandlerCallRecord>& calls, std::int64_t status) {
  // back() needs at least one call. The assertion ends only this helper, not the test that called
  // it.
  ASSERT_FALSE(calls.empty());
  for (std::size_t i = 0; i + 1 < calls.size(); ++i)
    EXPECT_TRUE(calls[i].status().isMissing()) << "call " << i;
  EXPECT_EQ(calls.back().status(), ScriptValue::integer(status));
}

// Twenty lines with pauses of 0.1 s take about two seconds, or some six intervals of 0.3 s; asking
// for three calls leaves room for a slow machine.
TEST_F(PollingTest, LinesWrittenWhileRunningArriveInOrderAcrossCalls) {
  runner.doCommand(
      pollingShell("i=1; while [ $i -le 20 ]; do echo line$i; sleep 0.1; i=$((i+1)); done",
                   ScriptValue::real(0.3)));
  ASSERT_TRUE(waitForAllRuns());
  std::string expected;
  for (int i = 1; i <= 20; ++i) expected += "line" + std::to_string(i) + "\n";
  std::string delivered;
  for (const auto& call : calls) {
    EXPECT_EQ(call.name, "doCommandResultPoll");
    EXPECT_EQ(call.err(), "");
    EXPECT_TRUE(call.onMainThread);
    delivered += call.out();
  }
  EXPECT_EQ(delivered, expected);
  // Two seconds of output read every 0.3 s comes in several pieces.
  EXPECT_GE(calls.size(), 3u);
  expectOneFinalCallLast(calls, 0);
  EXPECT_TRUE(runner.commandDicToTaskArrayDic().empty());
}

TEST_F(PollingTest, OutputTypeErrorInAnyCaseReadsOnlyStandardError) {
  struct Case {
    ScriptValue outputType;
    bool error;
  };
  const Case cases[] = {{ScriptValue("ERROR"), true},   {ScriptValue("Error"), true},
                        {ScriptValue("error"), true},   {ScriptValue("standard"), false},
                        {ScriptValue("stderr"), false}, {ScriptValue::integer(2), false}};
  for (const auto& c : cases) {
    // The fixture keeps the calls of earlier runs, so without this the output of one case would be
    // added to that of the next.
    calls.clear();
    ScriptRecord record = pollingShell(
        "echo out; echo err >&2; sleep 0.2; echo out2; echo err2 >&2", ScriptValue::real(0.1));
    record.set("outputtype", c.outputType);
    runner.doCommand(record);
    ASSERT_TRUE(waitForAllRuns());
    std::string out;
    std::string err;
    for (const auto& call : calls) {
      out += call.out();
      err += call.err();
    }
    EXPECT_EQ(out, c.error ? "" : "out\nout2\n");
    EXPECT_EQ(err, c.error ? "err\nerr2\n" : "");
    expectOneFinalCallLast(calls, 0);
  }
}

TEST_F(PollingTest, ExitStatusComesInExactlyOneLastCall) {
  runner.doCommand(pollingShell("echo hi; exit 4", ScriptValue::real(0.1)));
  ASSERT_TRUE(waitForAllRuns());
  std::string out;
  for (const auto& call : calls) out += call.out();
  EXPECT_EQ(out, "hi\n");
  expectOneFinalCallLast(calls, 4);
}

// The bytes \303 and \251 together form é in UTF-8. The pause of 0.5 s spans several reads, so the
// first byte arrives alone and must be held back until the second one comes.
TEST_F(PollingTest, ACharacterSplitBetweenReadsIsDeliveredWhole) {
  runner.doCommand(pollingShell("printf 'a\\303'; sleep 0.5; printf '\\251b\\n'; sleep 0.3",
                                ScriptValue::real(0.1)));
  ASSERT_TRUE(waitForAllRuns());
  std::string out;
  for (const auto& call : calls) out += call.out();
  // The literal is in two parts because b is a hexadecimal digit and would otherwise be read as
  // part of the escape \xA9.
  EXPECT_EQ(out,
            "a\xC3\xA9"
            "b\n");
  expectOneFinalCallLast(calls, 0);
}

// A pipe normally holds far less than a megabyte, so the program would block before reaching echo
// if nobody emptied its standard error.
TEST_F(PollingTest, TheUnreadStreamNeverStallsTheProgram) {
  // A megabyte on standard error, which this run does not deliver, before the line it does.
  runner.doCommand(
      pollingShell("head -c 1000000 /dev/zero >&2; echo done", ScriptValue::real(0.1)));
  ASSERT_TRUE(waitForAllRuns());
  std::string out;
  for (const auto& call : calls) {
    out += call.out();
    EXPECT_EQ(call.err(), "");
  }
  EXPECT_EQ(out, "done\n");
  expectOneFinalCallLast(calls, 0);
}

TEST_F(PollingTest, WithoutHandlerTheRunEndsWithoutCalls) {
  ScriptRecord record = pollingShell("echo a; sleep 0.2; echo b", ScriptValue::real(0.1));
  record.erase("handler");
  runner.doCommand(record);
  // Seeing the run registered first gives the later check for an empty dictionary its meaning: the
  // run was there and has been removed.
  ASSERT_TRUE(pumpUntil([&] { return registeredCount() == 1; }));
  ASSERT_TRUE(waitForAllRuns());
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(runner.commandDicToTaskArrayDic().empty());
}

TEST_F(PollingTest, HandlerCallsOfOneRunNeverOverlap) {
  // onCall refers to these locals, so the runs must be over before the test returns.
  int depth = 0;
  int deepest = 0;
  // Each call lasts 0.15 s, three times the interval, so further output comes due while it is
  // still running. A delivery nested inside it would raise depth to 2.
  onCall = [&](const HandlerCallRecord&) {
    ++depth;
    deepest = std::max(deepest, depth);
    // While this call runs, the worker must not deliver the next piece.
    loop.waitForWork(0.15);
    --depth;
  };
  runner.doCommand(
      pollingShell("for i in 1 2 3 4 5; do echo $i; sleep 0.05; done", ScriptValue::real(0.05)));
  ASSERT_TRUE(waitForAllRuns());
  // Exactly 1 also shows that the handler was called at all, since deepest starts at 0.
  EXPECT_EQ(deepest, 1);
  std::string out;
  for (const auto& call : calls) out += call.out();
  EXPECT_EQ(out, "1\n2\n3\n4\n5\n");
}

}  // namespace
}  // namespace tarvel::testing_external
