/*
 * Runs small Lua scripts inside an AppletFixture and checks how handlers are found and called, how
 * events are gated, and how the loaded main script follows its file on disk. A test gives the
 * script text to the fixture and calls launch(), which already runs doinit and dorun and applies
 * the records they return. It then calls handlers through the delegate, either directly by full
 * name or as an event whose name lacks the leading "do". The results are read back mainly from the
 * logged lines. Tests about reloading move the script file's modification time forward between
 * calls, so the order of touch and call matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/AppletFixture.h"

namespace tarvel::testing {
namespace {

// Counts lines equal to the whole text, not lines that contain it. The cast to int lets the result
// be compared with plain int literals without a signed/unsigned mismatch.
int countOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// The record returned by doinit is applied before dorun starts, and dorun's own record after its
// body has finished. So the "run" line is still dropped, yet the flag ends up on. The two
// spellings, "DebugLog" and "debuglog", set the same flag because key case does not matter.
TEST(HandlerRunner, LaunchRunsDoInitThenRunAppliedInOrder) {
  AppletFixture applet(R"(
    function doInit(active, host) tarvel.NSLog("init") return {DebugLog = 0} end
    function dorun(active, host) tarvel.NSLog("run") return {debuglog = 1} end
  )");
  applet.launch();
  // "init" is logged; the "run" line is gated by the "debuglog" 0 that doInit returned.
  EXPECT_EQ(applet.logLines(), std::vector<std::string>{"init"});
  EXPECT_TRUE(applet.delegate().isDebugLog);
}

// The call passes two arguments and the handler receives four: the active and host records are
// appended after the caller's own.
TEST(HandlerRunner, EveryHandlerGetsItsArgumentsAndTheTwoContextRecords) {
  AppletFixture applet(R"(
    function doselectmenuitem(title, tag, active, host)
      tarvel.NSLog(title .. "|" .. tag .. "|" .. tostring(active.cursorX) .. "|" .. host.scriptPath)
    end
  )");
  applet.launch();
  // The fraction is cut off, not rounded: 100.7 reaches the script as 100, where rounding would
  // give 101.
  applet.desktop().setCursor({100.7, 200.2});
  applet.delegate().doAppleScriptWithFunction("doselectmenuitem", {"Open", 3});
  ASSERT_EQ(applet.logLines().size(), 1u);
  EXPECT_EQ(applet.logLines()[0], "Open|3|100|" + applet.mainScriptPath().string());
}

// A Lua function name cannot hold "-" or ".", so the requested name is rewritten before the
// lookup: "doHotKeycmd-1" becomes "doHotKeycmd_1" and then "dohotkeycmd_1". Scripts therefore have
// to define their handlers in lower case.
TEST(HandlerRunner, NamesAreSanitisedThenLowerCased) {
  AppletFixture applet(R"(
    function dohotkeycmd_1() tarvel.NSLog("hot key") end
    function docom_example_note() tarvel.NSLog("note") end
  )");
  applet.launch();
  applet.delegate().doAppleScriptWithFunction("doHotKeycmd-1", {});
  applet.delegate().doAppleScriptWithFunction("docom.example.note", {});
  EXPECT_EQ(applet.logLines(), (std::vector<std::string>{"hot key", "note"}));
}

// A Lua error raised as a table supplies the number and the message separately. The handler name
// in the line is the one the caller used, "doFail", and not the lower-cased name under which it
// was found.
TEST(HandlerRunner, ErrorsAreLoggedInTheFixedForm) {
  AppletFixture applet(R"(
    function dofail() error{number = 42, message = "broken"} end
  )");
  applet.launch();
  applet.delegate().doAppleScriptWithFunction("doFail", {});
  ASSERT_EQ(applet.logLines().size(), 1u);
  EXPECT_EQ(applet.logLines()[0],
            "AppleScript Error No.42 : AppName 'tarvel' : Hanlder 'doFail' : broken");

  // The second failure must add nothing, so the count stays at the one line logged before the key
  // was set.
  applet.applyControlRecord(ScriptValue(ScriptRecord{{"logAppleScriptError", 0}}));
  applet.delegate().doAppleScriptWithFunction("doFail", {});
  EXPECT_EQ(applet.logLines().size(), 1u) << "0 turns the error line off";
}

// With no eventList returned, events are let through by the wildcard. The first call returns true
// although no handler exists, so the result tells that the event was admitted, not that something
// ran. That miss disables the event without a log line, and the second call is refused with false.
TEST(EventGate, MissingHandlerUnderTheWildcardIsDisabledQuietly) {
  AppletFixture applet("function dorun() end\n");
  applet.launch();
  EXPECT_TRUE(applet.delegate().doAppleScriptWithEvent("clickmenubaritem", {}));
  EXPECT_TRUE(applet.logLines().empty());
  EXPECT_TRUE(applet.delegate().runner().isEventDisabled("clickmenubaritem"));
  EXPECT_FALSE(applet.delegate().doAppleScriptWithEvent("clickmenubaritem", {}));
}

// "doubleclickmenubaritem" contains the text "clickmenubaritem", so a loose text match could
// disable both when the double click fails. The single click is sent before and after that
// failure, which makes two "click" lines.
TEST(EventGate, FailingDoubleClickDoesNotDisableTheSingleClick) {
  AppletFixture applet("function doclickmenubaritem() tarvel.NSLog('click') end\n");
  applet.launch();
  applet.delegate().doAppleScriptWithEvent("clickmenubaritem", {});
  applet.delegate().doAppleScriptWithEvent("doubleclickmenubaritem", {});
  EXPECT_TRUE(applet.delegate().runner().isEventDisabled("doubleclickmenubaritem"));
  EXPECT_FALSE(applet.delegate().runner().isEventDisabled("clickmenubaritem"));
  EXPECT_TRUE(applet.delegate().doAppleScriptWithEvent("clickmenubaritem", {}));
  EXPECT_EQ(countOf(applet.logLines(), "click"), 2);
}

// An explicit list is stored in lower case, so "RUN" becomes "run". An event outside it returns
// false and logs nothing. A listed event without a handler returns true, is not disabled, and logs
// error -1708 at each call, hence two lines for the two menudidclose calls.
TEST(EventGate, ExplicitListAdmitsOnlyItsEventsAndLogsMissingHandlersEveryTime) {
  AppletFixture applet(R"(
    function dorun() return {eventList = {"RUN", "menudidclose"}} end
  )");
  applet.launch();
  EXPECT_EQ(applet.delegate().runner().eventDic(),
            (std::vector<std::string>{"run", "menudidclose"}));
  EXPECT_FALSE(applet.delegate().doAppleScriptWithEvent("clickmenubaritem", {}));
  EXPECT_TRUE(applet.delegate().doAppleScriptWithEvent("menudidclose", {}));
  EXPECT_TRUE(applet.delegate().doAppleScriptWithEvent("menudidclose", {}));
  ASSERT_EQ(applet.logLines().size(), 2u);
  EXPECT_NE(applet.logLines()[0].find("AppleScript Error No.-1708"), std::string::npos);
  EXPECT_NE(applet.logLines()[0].find("Hanlder 'domenudidclose'"), std::string::npos);
}

// The top level of the script runs again at a reload, and "or" keeps values that are already
// stored. The count goes 1, 2 in the loaded copy; nothing has been saved to the file, so the
// reload starts from 0 again and the third call logs 1.
TEST(MainScriptCache, TouchingTheFileResetsPropertiesToTheStoredValues) {
  AppletFixture applet(R"(
    properties = properties or {}
    properties.count = properties.count or 0
    function dobump() properties.count = properties.count + 1 tarvel.NSLog(properties.count) end
  )");
  applet.launch();
  applet.delegate().doAppleScriptWithFunction("dobump", {});
  applet.delegate().doAppleScriptWithFunction("dobump", {});
  // The time is set explicitly, five seconds ahead, so that the change does not depend on how fast
  // the test runs or how finely the file system keeps its times.
  auto later = std::filesystem::last_write_time(applet.mainScriptPath()) + std::chrono::seconds(5);
  std::filesystem::last_write_time(applet.mainScriptPath(), later);
  applet.delegate().doAppleScriptWithFunction("dobump", {});
  EXPECT_EQ(applet.logLines(), (std::vector<std::string>{"1", "2", "1"}));
}

// Quitting can write properties back into the script file. Here the file was changed after the
// script had been loaded, and no call came in between to pick up the edit, so the file must keep
// the new text exactly instead of receiving the older loaded source.
TEST(MainScriptCache, AnEditAfterTheLastCallSurvivesQuitting) {
  AppletFixture applet("properties = {n = 1}\nfunction dorun() end\n");
  applet.launch();
  const std::string edited = "-- edited\nfunction dorun() end\n";
  applet.writeMainScript(edited);
  auto later = std::filesystem::last_write_time(applet.mainScriptPath()) + std::chrono::seconds(5);
  std::filesystem::last_write_time(applet.mainScriptPath(), later);
  applet.delegate().quit();
  EXPECT_EQ(applet.readMainScript(), edited);
}

// Without a file to compare with, the loaded copy stays in use and the second call still logs
// "pong". At quit that copy's source is written out, which creates the file again.
TEST(MainScriptCache, ARemovedScriptKeepsRunningAndIsWrittenBackAtQuit) {
  AppletFixture applet("properties = {n = 1}\nfunction doping() tarvel.NSLog('pong') end\n");
  applet.launch();
  applet.delegate().doAppleScriptWithFunction("doping", {});
  std::filesystem::remove(applet.mainScriptPath());
  applet.delegate().doAppleScriptWithFunction("doping", {});
  EXPECT_EQ(applet.logLines(), (std::vector<std::string>{"pong", "pong"}));
  applet.delegate().quit();
  EXPECT_TRUE(std::filesystem::exists(applet.mainScriptPath()));
  EXPECT_NE(applet.readMainScript().find("function doping()"), std::string::npos);
}

// runHandler puts "dohandler" before the lower-cased name, so "Inner" runs dohandlerinner, while
// the record it receives still holds the name as written. The nested handler finishes before the
// outer one continues, which gives the log its order in both rounds.
TEST(MainScriptCache, NestedCallThatReloadsKeepsTheOuterScriptAlive) {
  AppletFixture applet(R"(
    function doouter()
      tarvel.runHandler{handler = "Inner"}
      tarvel.NSLog("outer done")
    end
    function dohandlerinner(record)
      tarvel.NSLog("inner " .. record.handler)
    end
  )");
  applet.launch();
  // Touch the file so that the nested call drops the loaded copy while the outer runs.
  auto later = std::filesystem::last_write_time(applet.mainScriptPath()) + std::chrono::seconds(5);
  applet.delegate().doAppleScriptWithFunction("doouter", {});
  std::filesystem::last_write_time(applet.mainScriptPath(), later);
  applet.delegate().doAppleScriptWithFunction("doouter", {});
  EXPECT_EQ(applet.logLines(),
            (std::vector<std::string>{"inner Inner", "outer done", "inner Inner", "outer done"}));
}

// Launching and the two doIdle calls all meet the same broken source, yet one line is logged,
// because an unchanged file is not reported again. The line carries the script name and the Lua
// line number, "main.scpt:1". New text with a later time makes the script compile again, and
// doidle then runs.
TEST(MainScriptCache, AScriptThatDoesNotCompileIsLoggedOnceAndTheHostGoesOn) {
  AppletFixture applet("function dorun( this is not lua\n");
  applet.launch();
  applet.delegate().doAppleScriptWithFunction("doIdle", {});
  applet.delegate().doAppleScriptWithFunction("doIdle", {});
  ASSERT_EQ(applet.logLines().size(), 1u);
  EXPECT_NE(applet.logLines()[0].find("main.scpt:1"), std::string::npos);
  applet.writeMainScript("function doidle() tarvel.NSLog('fixed') end\n");
  auto later = std::filesystem::last_write_time(applet.mainScriptPath()) + std::chrono::seconds(5);
  std::filesystem::last_write_time(applet.mainScriptPath(), later);
  applet.delegate().doAppleScriptWithFunction("doIdle", {});
  EXPECT_EQ(applet.logLines().back(), "fixed");
}

}  // namespace
}  // namespace tarvel::testing

namespace tarvel::testing {
namespace {

// rfind with start position 0 can match at the beginning of the line only, so a result of 0 means
// "starts with". The text after the last colon is left unchecked.
TEST(HandlerRunner, AMissingDoInitIsLoggedBecauseItIsNotGated) {
  AppletFixture applet("-- no doinit\nfunction dorun() end\n");
  applet.launch();
  ASSERT_EQ(applet.logLines().size(), 1u);
  EXPECT_EQ(applet.logLines()[0].rfind(
                "AppleScript Error No.-1708 : AppName 'tarvel' : Hanlder 'doInit' : ", 0),
            0u);
}

}  // namespace
}  // namespace tarvel::testing

namespace tarvel::testing {
namespace {

// Sanitising keeps the case; lowering it is a separate step. In the third row "é", the space and
// "ü" are three characters but five bytes in UTF-8, and three underscores come out. An empty name
// stays empty.
TEST(HandlerRunner, SanitisingReplacesEachCharacterOutsideLettersDigitsAndUnderscore) {
  struct Case {
    const char* name;
    const char* sanitised;
  } cases[] = {
      {"doHotKeycmd-1", "doHotKeycmd_1"}, {"docom.example.note", "docom_example_note"},
      {"doHotKeyé ü", "doHotKey___"},  // one "_" per character, not per byte
      {"do_plain_9", "do_plain_9"},       {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HandlerRunner::sanitizedHandlerName(c.name), c.sanitised);
}

}  // namespace
}  // namespace tarvel::testing

namespace tarvel::testing {
namespace {

// One argument plus the two context records makes three. The handler sends what it saw back under
// "result", which handlerResult() then holds. The cursor is set before both makeArgv and the call,
// so both read the same position and can be compared whatever form the number takes.
TEST(HandlerRunner, MakeArgvGivesTheContextRecordsTheHandlerReceives) {
  AppletFixture applet(R"(
    function doinit() end
    function doseen(x, active, host) return {result = {x, host.scriptPath, active.cursorX}} end
  )");
  applet.launch();
  applet.desktop().setCursor({12.5, 30});
  const ScriptList argv = applet.delegate().runner().makeArgv({"x"});
  ASSERT_EQ(argv.size(), 3u);
  ASSERT_TRUE(argv[1].isRecord() && argv[2].isRecord());
  applet.delegate().doAppleScriptWithFunction("doseen", {"x"});
  ASSERT_TRUE(applet.delegate().handlerResult());
  const ScriptValue expected(
      ScriptList{"x", *argv[2].record().find("scriptPath"), *argv[1].record().find("cursorX")});
  EXPECT_EQ(*applet.delegate().handlerResult(), expected);
}

}  // namespace
}  // namespace tarvel::testing
