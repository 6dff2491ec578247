#include <gtest/gtest.h>

#include "app/HeadlessRun.h"

namespace tarvel::test {
namespace {

using DriverRobustness = HeadlessRunTest;

// Standard input carries the driver's commands: a program the applet starts that reads its
// standard input must get none of them.
TEST_F(DriverRobustness, ProgramsNeverReadTheDriversCommands) {
  writeScript(R"(
    function doinit() tarvel.doCommand{commandpath = "/bin/cat", handler = "Cat"} end
    function docommandresultcat(out) tarvel.NSLog("cat read [" .. out .. "]") end
  )");
  HeadlessRun r = runPiped(
      "sleep 0.3; echo state; sleep 0.2; echo state; sleep 0.2; echo state; sleep 0.2; echo quit",
      false);
  EXPECT_EQ(r.status, 0);
  int states = 0;
  for (const auto& line : r.lines) states += line.rfind("{\"state\":", 0) == 0;
  EXPECT_EQ(states, 3) << r.errorOutput;
  EXPECT_GE(r.find(Json{{"log", "cat read []"}}), 0) << r.errorOutput;
  EXPECT_EQ(r.lines.back(), "{\"terminated\":true}");
}

// The run-after timers in `state` give their seconds as numbers, whatever form the record
// gave them in.
TEST_F(DriverRobustness, StateGivesRunAfterSecondsAsNumbers) {
  writeScript(R"(
    function doinit()
      tarvel.handleResult{doaftersec = {handler = "Text", sec = "2.5"}}
      tarvel.handleResult{doaftersec = {handler = "Whole", sec = 3}}
      return {doaftersec = {handler = "Real", sec = 0.25}}
    end
  )");
  HeadlessRun r = run("state\nquit\n");
  ASSERT_GE(r.lines.size(), 1u);
  const Json runAfter = r.json(0)["state"]["timers"]["runAfter"];
  EXPECT_EQ(runAfter, (Json{{"Real", 0.25}, {"Text", 2.5}, {"Whole", 3.0}})) << r.lines[0];
  EXPECT_TRUE(runAfter["Text"].is_number());
}

}  // namespace
}  // namespace tarvel::test
