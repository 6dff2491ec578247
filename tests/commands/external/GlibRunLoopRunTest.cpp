#include <gtest/gtest.h>

#include "commands/external/ExternalCommandRunner.h"
#include "platform/common/GlibRunLoop.h"

namespace tarvel {
namespace {

// The runner on the run loop of real runs: the result arrives on the loop's thread while
// the loop runs, and the loop keeps serving its timers meanwhile.
TEST(GlibRunLoopRunTest, ResultArrivesOnTheRunningLoop) {
  GMainContext* context = g_main_context_new();
  {
    platform::GlibRunLoop loop(context);
    std::vector<ScriptList> results;
    bool onLoopThread = false;
    int ticks = 0;
    ExternalCommandRunner runner(
        loop,
        [&](const std::string& name, const ScriptList& arguments) {
          EXPECT_EQ(name, "doCommandResultGlib");
          onLoopThread = loop.isMainThread();
          results.push_back(arguments);
          loop.quit();
        },
        [](const std::string&) {});
    loop.addTimer(0.02, true, [&] { ++ticks; });
    loop.addTimer(30, false, [&] { loop.quit(); });  // a safety net for a run that hangs
    runner.doCommand(ScriptRecord{
        {"commandpath", "/bin/sh"},
        {"argvlist", ScriptList{ScriptValue("-c"), ScriptValue("sleep 0.3; echo glib")}},
        {"handler", "Glib"}});
    loop.run();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(onLoopThread);
    EXPECT_EQ(results[0][0], ScriptValue("glib\n"));
    EXPECT_EQ(results[0][2], ScriptValue::integer(0));
    EXPECT_GT(ticks, 0);
    while (runner.activeRunCount() > 0) g_main_context_iteration(context, FALSE);
  }
  g_main_context_unref(context);
}

}  // namespace
}  // namespace tarvel
