#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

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

std::string nestedLists(std::size_t depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// A parameter nested deeper than script values go is refused whole: nothing is stored, and
// the driver goes on.
TEST_F(DriverRobustness, DeepJsonArgumentsAreRefusedAndChangeNothing) {
  writeScript("function doinit() end\n");
  HeadlessRun r = run("send Dict SetV [\"d\", \"k\", " + nestedLists(20000, "1") +
                      "]\nsend Dict SetV [\"d\", \"shallow\", " + nestedLists(150, "2") +
                      "]\nsend Dict GetV [\"d\", \"k\"]\nstate\nquit\n");
  EXPECT_EQ(r.status, 0) << r.errorOutput;
  ASSERT_GE(r.lines.size(), 5u);
  EXPECT_EQ(r.json(0), (Json{{"error", "JSON argument nested deeper than 200 levels"}}));
  EXPECT_EQ(r.json(1), (Json{{"reply", nullptr}, {"none", true}}));
  EXPECT_EQ(r.json(2), (Json{{"reply", {{"$code", "msng"}}}})) << "nothing was stored";
  const Json state = r.json(3)["state"];
  EXPECT_FALSE(state["scriptVariables"]["d"].contains("k"));
  EXPECT_EQ(state["scriptVariables"]["d"]["shallow"].dump(), nestedLists(150, "2"));
  EXPECT_EQ(r.lines.back(), "{\"terminated\":true}");
}

// A menu of 16,000 nested submenus is shown as built, in `state` and in the event a click
// writes.
TEST_F(DriverRobustness, DeepMenusAreShownWhole) {
  writeScript(R"(
    function doinit()
      local lines = {}
      for i = 1, 16000 do lines[#lines + 1] = "Level " .. i; lines[#lines + 1] = "---submenu" end
      lines[#lines + 1] = "Bottom"
      return {menubaritemtitle = "Deep", menuitemlist = lines}
    end
    function doclickmenubaritem() tarvel.NSLog("no menu?") end
  )");
  HeadlessRun r = run("state\nclick\nclose-menu\nstate\nquit\n");
  EXPECT_EQ(r.status, 0) << r.errorOutput;
  ASSERT_GE(r.lines.size(), 6u);
  auto submenus = [](const std::string& line) {
    std::size_t count = 0;
    for (std::size_t at = line.find("\"submenu\":{"); at != std::string::npos;
         at = line.find("\"submenu\":{", at + 1))
      ++count;
    return count;
  };
  ASSERT_EQ(r.lines[0].rfind("{\"state\":", 0), 0u) << r.lines[0].substr(0, 200);
  EXPECT_EQ(submenus(r.lines[0]), 16000u);
  EXPECT_NE(r.lines[0].find("\"title\":\"Bottom\""), std::string::npos);
  ASSERT_EQ(r.lines[1].rfind("{\"menuOpened\":", 0), 0u) << r.lines[1].substr(0, 200);
  EXPECT_EQ(submenus(r.lines[1]), 16000u);
  EXPECT_EQ(r.json(2), (Json{{"ok", true}}));
  // Compared as text (comparing parsed values would recurse as deep as the menu).
  auto statusItem = [](const std::string& line) {
    return line.substr(0, line.find("contextMenuX"));
  };
  EXPECT_TRUE(statusItem(r.lines[4]) == statusItem(r.lines[0]))
      << "the menu is the same after it was shown";
  EXPECT_EQ(r.lines.back(), "{\"terminated\":true}");
}

// A quit while the launch handlers run: whatever they still write comes before the
// termination line, which stays the last.
TEST_F(DriverRobustness, QuitDuringLaunchEndsWithTheTerminationLine) {
  const char* const scripts[] = {
      "function doinit() tarvel.handleResult{quit = 1} tarvel.NSLog('after') end",
      "function doinit() tarvel.runHandler{handler = 'q'} tarvel.NSLog('after') end\n"
      "function dohandlerq() return {quit = 1} end",
      "function doinit() return {quit = 1} end\nfunction dorun() tarvel.NSLog('run') end",
  };
  for (const char* script : scripts) {
    for (bool virtualTime : {true, false}) {
      SCOPED_TRACE(std::string(script) + (virtualTime ? " (virtual time)" : " (real time)"));
      writeScript(std::string(script) + "\nfunction doquit() tarvel.NSLog('bye') end\n");
      HeadlessRun r = run("state\n", virtualTime);
      EXPECT_EQ(r.status, 0);
      ASSERT_FALSE(r.lines.empty());
      EXPECT_EQ(r.lines.back(), "{\"terminated\":true}");
      EXPECT_EQ(r.find(Json{{"terminated", true}}), static_cast<long>(r.lines.size()) - 1);
      EXPECT_GE(r.find(Json{{"log", "bye"}}), 0);
    }
  }
}

// `settle` waits for the programs the applet started and for the results they hand over,
// also for a program that a result starts; one still running past the time is "still busy".
TEST_F(DriverRobustness, SettleWaitsForProgramsAndTheirResults) {
  writeScript(R"(
    function doinit()
      tarvel.doCommand{commandpath = "/bin/sh", argvlist = {"-c", "sleep 0.3; echo first"},
                       handler = "First"}
    end
    function docommandresultfirst(out)
      tarvel.NSLog("result " .. out:gsub("\n", ""))
      tarvel.doCommand{commandpath = "/bin/echo", argvlist = {"second"}, handler = "Second"}
    end
    function docommandresultsecond(out) tarvel.NSLog("result " .. out:gsub("\n", "")) end
    function dohandlerslow() tarvel.doCommand{commandpath = "/bin/sleep", argvlist = {"5"}} end
  )");
  for (bool virtualTime : {true, false}) {
    SCOPED_TRACE(virtualTime ? "virtual time" : "real time");
    HeadlessRun r = run(
        "settle\nsend TrVl RunH {\"handler\":\"slow\"}\nsettle 0.2\nsettle x\nsettle -1\nquit\n",
        virtualTime);
    EXPECT_EQ(r.status, 0);
    ASSERT_GE(r.lines.size(), 7u) << r.errorOutput;
    EXPECT_EQ(r.json(0), (Json{{"log", "result first"}}));
    EXPECT_EQ(r.json(1), (Json{{"log", "result second"}}));
    EXPECT_EQ(r.json(2), (Json{{"ok", true}}));
    EXPECT_EQ(r.json(3), (Json{{"reply", nullptr}, {"none", true}}));
    EXPECT_EQ(r.json(4), (Json{{"error", "still busy"}}));
    EXPECT_EQ(r.json(5), (Json{{"error", "settle needs a number of seconds"}}));
    EXPECT_EQ(r.json(6), (Json{{"error", "settle needs a number of seconds"}}));
    EXPECT_EQ(r.lines.back(), "{\"terminated\":true}");
  }
}

// Bad Info.plist files count as unreadable and the applet runs on: a FIFO (which would
// wait for a writer) and a file nested 20,000 deep.
TEST_F(DriverRobustness, BadInfoPlistFilesNeitherHangNorCrashTheStart) {
  writeScript("function doinit() tarvel.NSLog('up') end\n");
  const auto info = bundle / "Contents/Info.plist";
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "nested 20,000 deep");
    std::filesystem::remove(info);
    if (fifo) {
      ASSERT_EQ(::mkfifo(info.c_str(), 0600), 0);
    } else {
      std::string deep = "<plist version=\"1.0\">";
      for (int i = 0; i < 20000; ++i) deep += "<dict><key>a</key>";
      deep += "<true/>";
      for (int i = 0; i < 20000; ++i) deep += "</dict>";
      std::ofstream(info) << deep << "</plist>";
    }
    HeadlessRun r = run("quit\n");
    EXPECT_EQ(r.status, 0) << r.errorOutput;
    EXPECT_GE(r.find(Json{{"log", "up"}}), 0);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), "{\"terminated\":true}");
  }
}

}  // namespace
}  // namespace tarvel::test
