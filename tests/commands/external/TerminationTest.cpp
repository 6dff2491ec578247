/*
 * Stops runs by name, by record, by star and all at once, and tells who was hit by the final
 * status: 15 for a stopped program, 0 for one that ended by itself. A key works on the
 * running-program table, so a run has to be registered before terminateCommand can find it;
 * terminateAllCommands also reaches runs that are asked for but not yet listed. The table loses
 * its entry at once, while the final handler call comes with later pumping.
 */
#include <string>

#include "commands/external/RunnerFixture.h"

namespace tarvel::testing_external {
namespace {

// Without a name the run is keyed by its whole record. The default of 30 seconds outlasts the
// steps of a test, so status 0 is expected just from runs given a shorter time.
ScriptRecord sleeper(const char* handler, const char* name = nullptr, const char* seconds = "30") {
  ScriptRecord record{
      {"commandpath", "/bin/sleep"}, {"argvlist", texts({seconds})}, {"handler", handler}};
  if (name) record.set("name", name);
  return record;
}

constexpr std::int64_t kTerminated = 15;  // the number of SIGTERM

using TerminationTest = RunnerTest;

TEST_F(TerminationTest, OneNameStopsEveryRunUnderIt) {
  runner.doCommand(sleeper("A", "job"));
  runner.doCommand(sleeper("B", "job"));
  // This one ends by itself after half a second and shows that stopping "job" left other names
  // alone.
  runner.doCommand(sleeper("C", "other", "0.5"));
  ASSERT_TRUE(pumpUntil([&] { return registeredCount() == 3; }));
  ASSERT_NE(listFor(ScriptValue("job")), nullptr);
  EXPECT_EQ(listFor(ScriptValue("job"))->tasks.size(), 2u);

  runner.terminateCommand(ScriptValue("job"));
  // The key leaves the table at once, before the workers unregister.
  EXPECT_EQ(listFor(ScriptValue("job")), nullptr);
  ASSERT_TRUE(waitForAllRuns());
  ASSERT_EQ(calls.size(), 3u);
  for (const char* name : {"doCommandResultA", "doCommandResultB"}) {
    auto found = callsNamed(name);
    ASSERT_EQ(found.size(), 1u) << name;
    EXPECT_EQ(found[0]->status(), ScriptValue::integer(kTerminated)) << name;
  }
  auto other = callsNamed("doCommandResultC");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0]->status(), ScriptValue::integer(0));
  EXPECT_TRUE(runner.commandDicToTaskArrayDic().empty());
}

TEST_F(TerminationTest, StarStopsEveryRegisteredRun) {
  runner.doCommand(sleeper("Named", "n"));
  runner.doCommand(sleeper("Unnamed"));
  ScriptRecord polling = sleeper("Polling");
  polling.set("interval", ScriptValue::real(0.1));
  runner.doCommand(polling);
  ASSERT_TRUE(pumpUntil([&] { return registeredCount() == 3; }));
  // The star covers named, unnamed and polled runs alike.
  runner.terminateCommand(ScriptValue("*"));
  EXPECT_TRUE(runner.commandDicToTaskArrayDic().empty());
  ASSERT_TRUE(waitForAllRuns());
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& call : calls) EXPECT_EQ(call.status(), ScriptValue::integer(kTerminated));
}

TEST_F(TerminationTest, ARecordStopsByItsNameInAnyCase) {
  for (const char* key : {"name", "Name", "NAME"}) {
    calls.clear();
    runner.doCommand(sleeper("Job", "job"));
    ASSERT_TRUE(pumpUntil([&] { return registeredCount() == 1; }));
    // The path differs from the run's, so a match can come from the name alone.
    runner.terminateCommand(ScriptValue(ScriptRecord{{key, "job"}, {"commandpath", "/x"}}));
    ASSERT_TRUE(waitForAllRuns());
    ASSERT_EQ(calls.size(), 1u) << key;
    EXPECT_EQ(calls[0].status(), ScriptValue::integer(kTerminated)) << key;
  }
}

TEST_F(TerminationTest, AnUnnamedRunStopsByAnEqualRecord) {
  ScriptRecord record = sleeper("Rec");
  runner.doCommand(record);
  ASSERT_TRUE(pumpUntil([&] { return registeredCount() == 1; }));

  // A record that differs in one entry, and the run's handler name, are other keys.
  ScriptRecord different = record;
  different.set("handler", "Other");
  runner.terminateCommand(ScriptValue(different));
  runner.terminateCommand(ScriptValue("Rec"));
  // Read without pumping: a matching key would have taken the run off the table inside
  // terminateCommand.
  EXPECT_EQ(registeredCount(), 1u);

  // The same entries in another order are the same record.
  ScriptRecord reordered{
      {"handler", "Rec"}, {"argvlist", texts({"30"})}, {"commandpath", "/bin/sleep"}};
  runner.terminateCommand(ScriptValue(reordered));
  EXPECT_EQ(registeredCount(), 0u);
  ASSERT_TRUE(waitForAllRuns());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].status(), ScriptValue::integer(kTerminated));
}

TEST_F(TerminationTest, AnUnknownKeyChangesNothing) {
  runner.doCommand(sleeper("Short", "short", "0.3"));
  ASSERT_TRUE(pumpUntil([&] { return registeredCount() == 1; }));
  // Two stars are plain text and no pattern; a number, an unknown name in a record and a
  // default-constructed value match nothing either.
  for (const ScriptValue& key : {ScriptValue("nothing"), ScriptValue("**"), ScriptValue::integer(5),
                                 ScriptValue(ScriptRecord{{"name", "nothing"}}), ScriptValue()})
    runner.terminateCommand(key);
  EXPECT_EQ(registeredCount(), 1u);
  ASSERT_TRUE(waitForAllRuns());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].status(), ScriptValue::integer(0));
}

TEST_F(TerminationTest, APollingRunStoppedDeliversOneFinalCall) {
  ScriptRecord record{{"commandpath", "/bin/sh"},
                      {"argvlist", texts({"-c", "while :; do echo tick; sleep 0.05; done"})},
                      {"handler", "Ticks"},
                      {"interval", ScriptValue::real(0.1)},
                      {"name", "ticks"}};
  runner.doCommand(record);
  // The loop in the script has no end, so these calls are interim ones, and two of them show that
  // polling was under way before the stop.
  ASSERT_TRUE(pumpUntil([&] { return calls.size() >= 2; }));
  runner.terminateCommand(ScriptValue("ticks"));
  ASSERT_TRUE(waitForAllRuns());
  std::size_t finals = 0;
  for (const auto& call : calls) finals += call.ended() ? 1 : 0;
  EXPECT_EQ(finals, 1u);
  EXPECT_EQ(calls.back().status(), ScriptValue::integer(kTerminated));
}

TEST_F(TerminationTest, ANewRunUnderATerminatedKeyIsNotDisturbedByTheOldOne) {
  runner.doCommand(sleeper("Old", "job"));
  ASSERT_TRUE(pumpUntil([&] { return registeredCount() == 1; }));
  runner.terminateCommand(ScriptValue("job"));
  // Asked for with no pumping in between, so the old run has yet to unregister while the new one
  // takes the same key.
  runner.doCommand(sleeper("New", "job", "0.5"));
  ASSERT_TRUE(pumpUntil([&] { return callsNamed("doCommandResultOld").size() == 1; }));
  ASSERT_TRUE(waitForAllRuns());
  auto fresh = callsNamed("doCommandResultNew");
  ASSERT_EQ(fresh.size(), 1u);
  // The old run's unregistration did not remove the new run, nor did its stop reach it.
  EXPECT_EQ(fresh[0]->status(), ScriptValue::integer(0));
}

TEST_F(TerminationTest, TerminateAllStopsRunsNotYetRegisteredToo) {
  const std::size_t children = childProcessCount();
  runner.doCommand(sleeper("Registered", "r"));
  ASSERT_TRUE(pumpUntil([&] { return registeredCount() == 1; }));
  // Not pumping: these programs start, but their registration waits for the main thread.
  runner.doCommand(sleeper("Waiting1", "w"));
  runner.doCommand(sleeper("Waiting2"));
  // waitFor is used because pumping would register the two. The 3 counts the registered program
  // and the two waiting.
  ASSERT_TRUE(waitFor([&] { return childProcessCount() == children + 3; }, 30));
  EXPECT_EQ(registeredCount(), 1u);

  runner.terminateAllCommands();
  EXPECT_TRUE(runner.commandDicToTaskArrayDic().empty());
  ASSERT_TRUE(waitForAllRuns());
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& call : calls) EXPECT_EQ(call.status(), ScriptValue::integer(kTerminated));
  EXPECT_EQ(childProcessCount(), children);
}

TEST_F(TerminationTest, TerminateAllStopsRunsWhoseProgramsHaveNotStartedYet) {
  const std::size_t children = childProcessCount();
  // Asked for, and at once the quit: the workers start their programs afterwards.
  for (int i = 0; i < 20; ++i) runner.doCommand(sleeper("Late"));
  // Nothing was pumped since the requests, so no run is listed and the stop has to reach them by
  // other means than the table.
  runner.terminateAllCommands();
  ASSERT_TRUE(waitForAllRuns());
  // A run stopped before its program started still owes its handler one final call, with the
  // status of a terminated program.
  ASSERT_EQ(calls.size(), 20u);
  for (const auto& call : calls) EXPECT_EQ(call.status(), ScriptValue::integer(kTerminated));
  EXPECT_EQ(childProcessCount(), children);

  // Runs asked for after it are not affected.
  calls.clear();
  runner.doCommand(sleeper("After", nullptr, "0"));
  ASSERT_TRUE(waitForAllRuns());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].status(), ScriptValue::integer(0));
}

TEST_F(TerminationTest, AHandlerCanStopOtherRunsAndStartNewOnes) {
  onCall = [&](const HandlerCallRecord& call) {
    // Chosen by name, because the new run's own result comes through here too and would otherwise
    // start another one without end.
    if (call.name == "doCommandResultFirst") {
      runner.terminateCommand(ScriptValue("long"));
      runner.doCommand(ScriptRecord{
          {"commandpath", "/bin/echo"}, {"argvlist", texts({"again"})}, {"handler", "Again"}});
    }
  };
  runner.doCommand(sleeper("Long", "long"));
  // The long run must be listed before "First" can end, or the handler's terminateCommand would
  // find nothing under its name.
  ASSERT_TRUE(pumpUntil([&] { return registeredCount() == 1; }));
  runner.doCommand(ScriptRecord{{"commandpath", "/bin/true"}, {"handler", "First"}});
  ASSERT_TRUE(waitForAllRuns());
  ASSERT_EQ(callsNamed("doCommandResultLong").size(), 1u);
  EXPECT_EQ(callsNamed("doCommandResultLong")[0]->status(), ScriptValue::integer(kTerminated));
  ASSERT_EQ(callsNamed("doCommandResultAgain").size(), 1u);
  EXPECT_EQ(callsNamed("doCommandResultAgain")[0]->out(), "again\n");
}

}  // namespace
}  // namespace tarvel::testing_external
