/*
 * Checks what happens over an applet's life: idle, delayed and quit timers, the quit sequence, and
 * what is saved for the next run. Timers are started and stopped by records that handlers return,
 * and the tests move the loop's clock with advance() instead of waiting, so exact moments can be
 * checked. Quitting runs the doquit handler and may save script properties and the variable store.
 * Tests of saved state read the files and defaults after the quit, or hand them to a second
 * fixture.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "commands/store/ScriptVariableStore.h"
#include "support/AppletFixture.h"

namespace tarvel::testing {
namespace {

// On the test's own clock after the first start, the idle handler runs at 5. The restart at 8
// moves the next run from 10 to 13, so nothing is logged at 12.5 and the second line comes at 13.
// An idlesec of 0 stops the timer.
TEST(IdleTimer, StartsOnlyWhenAskedAndRestartsFromThatMoment) {
  AppletFixture applet(R"(
    function doidle() tarvel.NSLog("idle") end
    function dostart() return {idleSec = 5} end
    function dostop() return {idlesec = 0} end
  )");
  applet.launch();
  applet.loop().advance(30);
  EXPECT_TRUE(applet.logLines().empty()) << "no idle timer before a record asks for one";
  applet.delegate().doAppleScriptWithFunction("dostart", {});
  applet.loop().advance(4.9);
  EXPECT_TRUE(applet.logLines().empty());
  applet.loop().advance(0.1);
  EXPECT_EQ(applet.logLines().size(), 1u);
  applet.loop().advance(3);
  applet.delegate().doAppleScriptWithFunction("dostart", {});  // counted from now
  applet.loop().advance(4.5);
  EXPECT_EQ(applet.logLines().size(), 1u);
  applet.loop().advance(0.5);
  EXPECT_EQ(applet.logLines().size(), 2u);
  applet.delegate().doAppleScriptWithFunction("dostop", {});
  applet.loop().advance(60);
  EXPECT_EQ(applet.logLines().size(), 2u);
}

// The first "later" is due at 3, but at 2 it is set again and becomes due at 5. "other", also set
// at 2 with its seconds given as the string "2", is due at 4. So 4 shows "other x" alone and 5
// adds "later missing". Timers are told apart by handler name, and one without userinfo passes the
// missing value.
TEST(RunAfterTimers, SameNameRestartsZeroCancelsAndUserInfoDefaultsToMissing) {
  AppletFixture applet(R"(
    function doafterseclater(info)
      if info == tarvel.missing then tarvel.NSLog("later missing") else tarvel.NSLog("later " .. info) end
    end
    function doaftersecother(info) tarvel.NSLog("other " .. info) end
    function doschedule(sec) return {doAfterSec = {handler = "later", sec = sec}} end
    function doother() return {doaftersec = {handler = "other", sec = "2", userinfo = "x"}} end
  )");
  applet.launch();
  applet.delegate().doAppleScriptWithFunction("doschedule", {3});
  applet.loop().advance(2);
  applet.delegate().doAppleScriptWithFunction("doschedule", {3});
  applet.delegate().doAppleScriptWithFunction("doother", {});
  applet.loop().advance(2);
  EXPECT_EQ(applet.logLines(), std::vector<std::string>{"other x"});
  applet.loop().advance(1);
  EXPECT_EQ(applet.logLines(), (std::vector<std::string>{"other x", "later missing"}));

  applet.delegate().doAppleScriptWithFunction("doschedule", {3});
  applet.delegate().doAppleScriptWithFunction("doschedule", {0});
  applet.loop().advance(10);
  EXPECT_EQ(applet.logLines().size(), 2u) << "sec 0 cancels the pending timer";
}

// The second request at 2 moves the quit from 3 to 5, so the applet still runs at 4. Unlike sec in
// doAfterSec, a 0 here leaves the pending quit in place, and it happens at 5.
TEST(QuitTimer, QuitsAfterTheLastPositiveDelayAndIgnoresZero) {
  AppletFixture applet(R"(
    function dokeep() return {quitAfterSec = 3} end
    function dozero() return {quitaftersec = 0} end
    function doquit() tarvel.NSLog("quit event") end
  )");
  applet.launch();
  applet.delegate().doAppleScriptWithFunction("dokeep", {});
  applet.loop().advance(2);
  applet.delegate().doAppleScriptWithFunction("dokeep", {});
  applet.loop().advance(2);
  EXPECT_FALSE(applet.terminated());
  applet.delegate().doAppleScriptWithFunction("dozero", {});
  applet.loop().advance(1);
  EXPECT_TRUE(applet.terminated());
  EXPECT_EQ(applet.logLines(), std::vector<std::string>{"quit event"});
  applet.loop().advance(10);
  EXPECT_EQ(applet.terminateCount(), 1) << "the quit sequence runs once";
}

// quit ends the processing of its record, so idlesec beside it starts no timer. The record
// returned by doquit is still applied, which is how savedict stores the variables at the last
// moment; the quit inside it does not start the sequence a second time, so the applet terminates
// once.
TEST(QuitSequence, QuitKeyStopsTheRecordAndTheQuitEventMaySaveTheStore) {
  AppletFixture applet(R"(
    properties = properties or {}
    function dorun()
      properties.launches = (properties.launches or 0) + 1
      tarvel.DictsetValue{"prefs", "volume", 7}
      return {quit = 1, menubaritemtitle = "never", idlesec = 1}
    end
    function doquit() tarvel.NSLog("quit event") return {savedict = 1, quit = 1} end
  )");
  applet.launch();
  EXPECT_TRUE(applet.terminated());
  EXPECT_EQ(applet.terminateCount(), 1);
  EXPECT_FALSE(applet.delegate().lifecycle().idleTimerRunning())
      << "keys after quit are not applied";
  EXPECT_EQ(applet.logLines(), std::vector<std::string>{"quit event"});
  ASSERT_TRUE(applet.defaults().value("Dict"));
  EXPECT_GE(applet.defaults().synchronizeCount, 1);
  EXPECT_NE(applet.readMainScript().find("launches"), std::string::npos)
      << "the properties are saved into the script file";
}

// Two fixtures stand for two runs. The first stores launches 1 and volume 10; the second starts
// from the saved script text and the stored defaults, raises launches to 2, and logs the volume
// before it overwrites it with 20.
TEST(QuitSequence, PropertiesAndStoreComeBackInTheNextRun) {
  const std::string script = R"(
    properties = properties or {}
    function dorun()
      properties.launches = (properties.launches or 0) + 1
      tarvel.NSLog("launch " .. properties.launches .. " volume " .. tostring(tarvel.DictgetValue{"prefs", "volume"}))
      tarvel.DictsetValue{"prefs", "volume", properties.launches * 10}
      return {savedict = 1}
    end
  )";
  AppletFixture first(script);
  first.launch();
  first.delegate().quit();
  const std::string saved = first.readMainScript();
  ScriptRecord stored = first.defaults().values;

  AppletFixture second(saved);
  // Must be set before launch(), since dorun reads the volume there.
  second.defaults().values = stored;
  second.launch();
  ASSERT_EQ(second.logLines().size(), 1u);
  EXPECT_EQ(second.logLines()[0], "launch 2 volume 10");
}

// The init script gets its own file and runs when a record holds init. Its doinit fails on
// purpose, after setting a property. init also ends the applet, so idlesec in the same record has
// no effect.
TEST(InitScript, RunsSavesBackAndQuitsUnlessAServiceRequestWasHandled) {
  const std::string init =
      "properties = properties or {}\nfunction doinit() properties.ran = true error('fails') end\n";
  AppletFixture applet("function dosetup() return {init = 1, idlesec = 1} end\n", init);
  applet.launch();
  applet.delegate().doAppleScriptWithFunction("dosetup", {});
  EXPECT_TRUE(applet.terminated());
  EXPECT_FALSE(applet.delegate().lifecycle().idleTimerRunning());
  std::ifstream in(applet.initScriptPath());
  std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(saved.find("ran"), std::string::npos) << "a failing doinit is still written back";
  // The saved file begins with the complete original text, so saving may add to the source but
  // must not alter it.
  EXPECT_EQ(saved.rfind(init, 0), 0u) << "the author's source is kept";

  AppletFixture served("function dosetup() return {init = 1} end\n", init);
  served.launch();
  // A count other than 0 skips the init script: its file stays exactly as it was, though the
  // applet still quits.
  served.delegate().lifecycle().runServiceCount = 1;
  served.delegate().doAppleScriptWithFunction("dosetup", {});
  EXPECT_TRUE(served.terminated());
  std::ifstream untouched(served.initScriptPath());
  std::string text((std::istreambuf_iterator<char>(untouched)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, init);
}

}  // namespace
}  // namespace tarvel::testing
