// A quit that happens inside a handler ends the handler with the applet, however the
// script tries to go on; a stop request (what a signal makes) ends a stuck handler.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "script/ScriptStop.h"
#include "support/AppletFixture.h"

namespace tarvel::testing {
namespace {

// Each body is placed between two property changes in one handler. If the script got control back
// after the quit, it would set "after", write to the log or, in the endless pcall loop, never
// return.
TEST(QuitInsideHandler, TheRestOfTheHandlerDoesNotRunWhateverTheScriptTries) {
  struct Case {
    const char* label;
    const char* body;
  } cases[] = {
      {"plain", "tarvel.handleResult{quit = 1}"},
      {"through pcall", "pcall(tarvel.handleResult, {quit = 1})"},
      {"pcall in a loop", "while true do pcall(tarvel.handleResult, {quit = 1}) end"},
      {"in a coroutine", "coroutine.wrap(function() tarvel.handleResult{quit = 1} end)()"},
      {"nested handler", "tarvel.runHandler{handler = 'Quitter'}"},
      {"init key", "tarvel.handleResult{init = 1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    AppletFixture applet(std::string(R"(
      properties = properties or {}
      function doinit() end
      function dohandlerquitter() tarvel.handleResult{quit = 1} tarvel.NSLog("inner after") end
      function doclickmenubaritem()
        properties.before = true
        )") + c.body + R"(
        properties.after = true
        tarvel.NSLog("after")
        return {menubaritemtitle = "late"}
      end
      function doquit() tarvel.NSLog("quit ran") end
    )");
    applet.launch();
    applet.delegate().doAppleScriptWithEvent("clickmenubaritem", {});
    // The exact comparison covers three things at once: neither "after" nor "inner after" was
    // logged, and the quit handler ran once.
    EXPECT_EQ(applet.logLines(), std::vector<std::string>{"quit ran"});
    EXPECT_TRUE(applet.terminated());
    const std::string saved = applet.readMainScript();
    // The search is limited to the saved block because the script's own source above it contains
    // the word "after". If the block were absent, substr would throw and fail the test.
    const std::string block = saved.substr(saved.find("tarvel-properties"));
    EXPECT_NE(block.find("before = true"), std::string::npos) << saved;
    EXPECT_EQ(block.find("after"), std::string::npos) << saved;
  }
}

// The exit call must end the applet and not the process, or the test itself would die here. The
// quit handler still runs, and the code 5 is kept as the exit status.
TEST(QuitInsideHandler, OsExitEndsTheApplicationWithItsCode) {
  AppletFixture applet(R"(
    function doinit() end
    function doclickmenubaritem() os.exit(5) tarvel.NSLog("after") end
    function doquit() tarvel.NSLog("quit ran") end
  )");
  applet.launch();
  applet.delegate().doAppleScriptWithEvent("clickmenubaritem", {});
  EXPECT_EQ(applet.logLines(), std::vector<std::string>{"quit ran"});
  EXPECT_TRUE(applet.terminated());
  EXPECT_EQ(applet.delegate().exitStatus(), 5);
}

// Here the exit comes when quitting is already under way. The rest of doquit is skipped, but the
// user defaults and the script's properties are still saved afterwards.
TEST(QuitInsideHandler, OsExitInTheQuitHandlerEndsItAndTheSavesStillRun) {
  AppletFixture applet(R"(
    properties = properties or {}
    function doinit() return {savedict = 1} end
    function doquit()
      properties.inQuit = true
      os.exit(2)
      properties.afterExit = true
    end
  )");
  applet.launch();
  applet.delegate().quit();
  EXPECT_EQ(applet.delegate().exitStatus(), 2);
  EXPECT_EQ(applet.defaults().synchronizeCount, 1);
  const std::string saved = applet.readMainScript();
  EXPECT_NE(saved.find("inQuit = true"), std::string::npos) << saved;
  // The search starts at the saved block, since the source itself contains "afterExit = true".
  EXPECT_EQ(saved.find("afterExit = true", saved.find("tarvel-properties")), std::string::npos);
  // Ending a handler by exit must leave no stop request behind.
  EXPECT_FALSE(scriptStopRequested());
}

// The handler catches errors with pcall inside an endless loop, so a stop that was raised once and
// caught would just start the loop again.
TEST(ScriptStop, AStopRequestEndsAStuckHandlerQuietlyAndTheQuitHandlerStillRuns) {
  AppletFixture applet(R"(
    properties = properties or {}
    function doinit() end
    function doclickmenubaritem()
      properties.looped = true
      while true do pcall(function() while true do end end) end
    end
    function doidle() tarvel.NSLog("idle ran") end
    function doquit() tarvel.NSLog("quit ran") end
  )");
  applet.launch();
  // A signal handler calls this; from another thread it reaches the handler the same way.
  std::thread signaller([] {
    // The pause gives the handler time to get into its loop, because the call below blocks this
    // thread until the handler is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    requestScriptStop();
  });
  applet.delegate().doAppleScriptWithEvent("clickmenubaritem", {});
  signaller.join();
  EXPECT_TRUE(applet.logLines().empty()) << "a stopped handler is not an error";
  // Until the quit sequence takes the request up, no handler starts.
  applet.delegate().doAppleScriptWithFunction("doIdle", {});
  EXPECT_TRUE(applet.logLines().empty());
  // Quitting takes up the pending request first; otherwise doquit would be held back just as
  // doIdle was. The last check confirms that the request is cleared.
  applet.delegate().quit();
  EXPECT_EQ(applet.logLines(), std::vector<std::string>{"quit ran"});
  EXPECT_NE(applet.readMainScript().find("looped = true"), std::string::npos);
  EXPECT_FALSE(scriptStopRequested());
}

}  // namespace
}  // namespace tarvel::testing
