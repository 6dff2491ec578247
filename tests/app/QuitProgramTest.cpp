// The tarvel program ends the way users and the system end it: a quit inside a handler, a
// signal while a handler is stuck, a second signal, a reader that goes away, os.exit, and
// a quit when memory has run out. Each time what must be saved is saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/AppletProcess.h"

namespace tarvel::test {
namespace {

namespace fs = std::filesystem;

// Starts the program as a child process that a test can talk to, signal and outlive. The applet
// saves its properties into its own main.scpt, so savedScript reads back the file that writeScript
// wrote. Tests that run several cases write the script anew for each, or the properties saved by
// one run would be the starting point of the next.
class QuitProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarvel-quit-XXXXXX";
    root = mkdtemp(pattern);
    bundle = root / "Probe.app";
    fs::create_directories(bundle / "Contents/Resources/Scripts");
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path scriptPath() const { return bundle / "Contents/Resources/Scripts/main.scpt"; }
  void writeScript(const std::string& source) {
    std::ofstream(scriptPath(), std::ios::binary | std::ios::trunc) << source;
  }
  std::string savedScript() const {
    std::ifstream in(scriptPath(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The script has to be in place before this call. The prefix holds the words of a command to run
  // the program under, such as prlimit with its limit in the memory test; by default there is
  // none.
  std::unique_ptr<AppletProcess> start(bool virtualTime,
                                       const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> arguments = {"--headless"};
    if (virtualTime) arguments.push_back("--virtual-time");
    arguments.push_back(bundle.string());
    auto process = std::make_unique<AppletProcess>(arguments, root / "config", prefix);
    EXPECT_TRUE(process->started());
    return process;
  }

  fs::path root, bundle;
};

// A handler that never ends, even through its own pcall, and a quit handler that notes
// that it ran; `properties.stage` shows what was saved.
const char* const kStuck = R"(
properties = properties or {}
function doinit() tarvel.NSLog("ready") end
function doclickmenubaritem()
  properties.stage = "stuck"
  tarvel.NSLog("looping")
  while true do pcall(function() while true do end end) end
end
function doquit()
  properties.quitRan = true
  tarvel.NSLog("quit ran")
end
)";

// Runs all four pairings of clock and signal, since a stuck handler must give way to SIGTERM and
// SIGINT in either kind of run. The process has to exit with status 0: the signal starts an
// orderly quit and does not show as the cause of death.
TEST_F(QuitProgram, ASignalStopsAStuckHandlerAndTheQuitSequenceSaves) {
  for (bool virtualTime : {false, true}) {
    for (int signal : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(std::string(virtualTime ? "virtual time, " : "real time, ") + strsignal(signal));
      writeScript(kStuck);
      auto applet = start(virtualTime);
      ASSERT_TRUE(applet->waitForLineContaining("ready"));
      applet->send("click");
      ASSERT_TRUE(applet->waitForLineContaining("looping"));
      // The script logs "looping" just before it enters the loop, so this pause makes it likely
      // that the signal finds the handler inside it.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      applet->signal(signal);
      ASSERT_TRUE(applet->waitForLineContaining("quit ran", 10)) << "the handler was stopped";
      EXPECT_TRUE(applet->waitForLineContaining("\"terminated\":true", 10));
      auto status = applet->waitForExit(10);
      ASSERT_TRUE(status);
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
      const std::string saved = savedScript();
      EXPECT_NE(saved.find("stage = \"stuck\""), std::string::npos) << saved;
      EXPECT_NE(saved.find("quitRan = true"), std::string::npos) << saved;
    }
  }
}

// Loops inside coroutines, reached through coroutine.wrap and coroutine.resume, each
// inside a pcall that would swallow the stop if it were an ordinary error.
TEST_F(QuitProgram, ASignalStopsAHandlerStuckInsideACoroutine) {
  // The loops lose an error in different ways. coroutine.wrap passes it on to the pcall, while
  // coroutine.resume returns false and raises nothing. In the third, the inner coroutine runs
  // inside another, and once co is dead each further pcall(co) fails at once, so the outer loop
  // would spin on forever. A stop that ends just the innermost coroutine is therefore not enough.
  const char* const loops[] = {
      "while true do pcall(coroutine.wrap(function() while true do end end)) end",
      "while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
      "local co = coroutine.wrap(function() coroutine.wrap(function() while true do end end)() "
      "end) while true do pcall(co) end",
  };
  for (const char* loop : loops) {
    SCOPED_TRACE(loop);
    writeScript(std::string(R"(
properties = properties or {}
function doinit() tarvel.NSLog("ready") end
function doclickmenubaritem()
  tarvel.NSLog("looping")
  )") + loop + R"(
end
function doquit() tarvel.NSLog("quit ran") end
)");
    auto applet = start(false);
    ASSERT_TRUE(applet->waitForLineContaining("ready"));
    applet->send("click");
    ASSERT_TRUE(applet->waitForLineContaining("looping"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    applet->signal(SIGTERM);
    EXPECT_TRUE(applet->waitForLineContaining("quit ran", 10)) << "the handler was stopped";
    auto status = applet->waitForExit(10);
    // A handler that resisted the stop would loop on, so the process is killed before the
    // assertion leaves the test.
    if (!status) applet->signal(SIGKILL);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  }
}

// Here the quit handler is stuck as well. The first SIGTERM stops the click handler and starts the
// quit; waiting for "quit stuck" makes sure that the second one arrives while doquit is running.
TEST_F(QuitProgram, ASecondSignalEndsTheProcessAtOnce) {
  writeScript(R"(
function doinit() tarvel.NSLog("ready") end
function doclickmenubaritem() tarvel.NSLog("looping") while true do end end
function doquit() tarvel.NSLog("quit stuck") while true do end end
)");
  auto applet = start(false);
  ASSERT_TRUE(applet->waitForLineContaining("ready"));
  applet->send("click");
  ASSERT_TRUE(applet->waitForLineContaining("looping"));
  applet->signal(SIGTERM);
  ASSERT_TRUE(applet->waitForLineContaining("quit stuck", 10));
  applet->signal(SIGTERM);
  auto status = applet->waitForExit(10);
  ASSERT_TRUE(status) << "the second signal ends it";
  // The process must die of the signal itself, not exit with a status, which tells this end from
  // the orderly one in the other tests.
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
}

// The signal comes before start-up is finished. Stopping doinit must lead to the quit and not on
// to dorun, which would otherwise be the next handler and log "run ran".
TEST_F(QuitProgram, ASignalDuringAStuckDoInitStopsItAndQuits) {
  writeScript(R"(
properties = properties or {}
function doinit() properties.began = 1 tarvel.NSLog("init looping") while true do end end
function dorun() tarvel.NSLog("run ran") end
)");
  auto applet = start(false);
  ASSERT_TRUE(applet->waitForLineContaining("init looping"));
  applet->signal(SIGTERM);
  auto status = applet->waitForExit(10);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  for (const auto& line : applet->lines()) EXPECT_EQ(line.find("run ran"), std::string::npos);
  EXPECT_NE(savedScript().find("began = 1"), std::string::npos);
}

TEST_F(QuitProgram, AReaderThatGoesAwayEndsTheDriverAndTheQuitSequenceSaves) {
  for (bool virtualTime : {false, true}) {
    SCOPED_TRACE(virtualTime ? "virtual time" : "real time");
    writeScript(R"(
properties = properties or {}
function doinit() tarvel.NSLog("ready") end
function doclickmenubaritem() properties.clicked = (properties.clicked or 0) + 1 end
function doquit() properties.quitRan = true end
)");
    auto applet = start(virtualTime);
    ASSERT_TRUE(applet->waitForLineContaining("ready"));
    // From here on the program's writes fail. It has to take that as a reason to quit in order, so
    // an exit with status 0 is expected and not death by SIGPIPE.
    applet->closeOutput();
    // The answer to the click finds no reader; the input stays open.
    applet->send("click");
    applet->send("state");
    auto status = applet->waitForExit(10);
    ASSERT_TRUE(status) << "the program ended without the end of its input";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const std::string saved = savedScript();
    // The click is carried out although its answer can't be delivered, and its change reaches the
    // file.
    EXPECT_NE(saved.find("clicked = 1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("quitRan = true"), std::string::npos) << saved;
  }
}

// The codes follow Lua's own os.exit: a number is passed on, false gives 1, and true or no
// argument gives 0. The quit handler still runs, but nothing after the call in the calling handler
// does.
TEST_F(QuitProgram, OsExitRunsTheQuitSequenceAndEndsWithItsCode) {
  struct Case {
    const char* call;
    int code;
  } cases[] = {{"os.exit(7)", 7}, {"os.exit(false)", 1}, {"os.exit(true)", 0}, {"os.exit()", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    writeScript(std::string(R"(
properties = properties or {}
function doinit() tarvel.NSLog("ready") end
function doclickmenubaritem()
  properties.before = true
  )") + c.call + R"(
  properties.after = true
  tarvel.NSLog("after exit")
end
function doquit() tarvel.NSLog("quit ran") end
)");
    auto applet = start(true);
    ASSERT_TRUE(applet->waitForLineContaining("ready"));
    applet->send("click");
    auto status = applet->waitForExit(10);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.code) << *status;
    // Reads what was still in the pipe when the process ended; without this the last line
    // collected might not be the last one printed.
    while (applet->nextLine(1)) {
    }
    const auto& lines = applet->lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "{\"terminated\":true}");
    bool quitRan = false;
    for (const auto& line : lines) {
      EXPECT_EQ(line.find("after exit"), std::string::npos);
      quitRan = quitRan || line.find("quit ran") != std::string::npos;
    }
    EXPECT_TRUE(quitRan);
    const std::string saved = savedScript();
    // The script's source contains "before = true" and "after = true" too, so only the part from
    // the saved properties on may be searched. If that part is missing, find returns npos, min
    // turns it into the size, and substr gives an empty string where npos would have made it
    // throw. The check for "before" then fails as it should.
    const std::string block = saved.substr(std::min(saved.size(), saved.find("tarvel-properties")));
    EXPECT_NE(block.find("before = true"), std::string::npos) << saved;
    EXPECT_EQ(block.find("after = true"), std::string::npos) << saved;
  }
}

TEST_F(QuitProgram, AQuitInsideAHandlerStopsItAndNoProgramOutlivesTheApplet) {
  // These numbers serve both as the seconds to sleep and as marks to find the processes by. With
  // process id 1234 they are 912341 and 912342: over ten days of sleep, so the programs can't end
  // by themselves during the test, and the id keeps test processes running side by side apart.
  const std::string before = "9" + std::to_string(::getpid()) + "1";
  const std::string after = "9" + std::to_string(::getpid()) + "2";
  writeScript(R"(
function doinit() tarvel.NSLog("ready") end
function doclickmenubaritem()
  tarvel.doCommand{commandpath = "/bin/sleep", argvlist = {")" +
              before + R"("}}
  tarvel.handleResult{quit = 1}
  tarvel.NSLog("after quit")
  tarvel.doCommand{commandpath = "/bin/sleep", argvlist = {")" +
              after + R"("}}
end
)");
  auto applet = start(false);
  ASSERT_TRUE(applet->waitForLineContaining("ready"));
  applet->send("click");
  auto status = applet->waitForExit(10);
  ASSERT_TRUE(status);
  while (applet->nextLine(1)) {
  }
  for (const auto& line : applet->lines()) EXPECT_EQ(line.find("after quit"), std::string::npos);
  // The program started before the quit got SIGTERM; none was started after it.
  bool gone = false;
  // The programs may take a moment to vanish after the applet has exited, so the check is repeated
  // for up to 200 times 10 ms, about 2 s.
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = processesWithArgument(before).empty() && processesWithArgument(after).empty();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
  // After a failure this ends the leftover sleeps, which would otherwise run on for a long time;
  // after a success the lists are empty.
  for (pid_t pid : processesWithArgument(before)) ::kill(pid, SIGKILL);
  for (pid_t pid : processesWithArgument(after)) ::kill(pid, SIGKILL);
}

// Programs asked for just before a quit may still be starting on their worker threads when
// the quit signals the running ones; the process must not end before they are started and
// signalled, or they live on as orphans.
TEST_F(QuitProgram, ProgramsStillStartingAtTheQuitDoNotOutliveTheApplet) {
  // Other first and last digits than in the test before, so neither test can find the other's
  // programs.
  const std::string marker = "8" + std::to_string(::getpid()) + "3";
  writeScript(R"(
function doinit() tarvel.NSLog("ready") end
function doclickmenubaritem()
  for i = 1, 40 do
    tarvel.doCommand{commandpath = "/bin/sleep", argvlist = {")" +
              marker + R"("}}
  end
  tarvel.handleResult{quit = 1}
end
)");
  // Whether a program is still starting when the quit comes depends on thread timing, so forty
  // programs are asked for at once and the whole is repeated five times.
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    auto applet = start(false);
    ASSERT_TRUE(applet->waitForLineContaining("ready"));
    applet->send("click");
    ASSERT_TRUE(applet->waitForExit(10));
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
      gone = processesWithArgument(marker).empty();
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << processesWithArgument(marker).size() << " programs outlived the applet";
    // Leftovers share the marker with the next run, which would count them as its own if they
    // stayed.
    for (pid_t pid : processesWithArgument(marker)) ::kill(pid, SIGKILL);
  }
}

TEST_F(QuitProgram, WhenMemoryRunsOutAtQuitTheSavedPropertiesStay) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit does not work with the address sanitizer";
#endif
  writeScript(R"(
properties = properties or {}
properties.kept = properties.kept or "first run"
function doinit() end
function doclickmenubaritem()
  local big = {}
  properties.big = big
  -- Fill memory until it runs out, then give a little back: what is left is too little
  -- to copy the properties for saving.
  pcall(function() for i = 1, 1e9 do big[i] = string.rep("x", 2000) .. i end end)
  for i = #big, #big - 200, -1 do big[i] = nil end
  collectgarbage()
  tarvel.NSLog("filled")
end
)");
  {
    // The first run has no memory limit and puts "first run" into the file, so the second has
    // saved properties to lose.
    auto first = start(true);
    first->send("quit");
    ASSERT_TRUE(first->waitForExit(10));
  }
  const std::string afterFirstRun = savedScript();
  ASSERT_NE(afterFirstRun.find("kept = \"first run\""), std::string::npos);
  // The limit is in bytes of address space. At a little over 2000 bytes a string, 400,000,000 is
  // used up before 200,000 strings, far below the loop's 1e9. The script then clears the last 201
  // entries, about 400 KB: enough to log and go on, but little beside the properties to be saved.
  auto applet = start(true, {"prlimit", "--as=400000000"});
  applet->send("click");
  ASSERT_TRUE(applet->waitForLineContaining("filled", 60));
  applet->send("quit");
  ASSERT_TRUE(applet->waitForLineContaining("Cannot save " + scriptPath().string(), 60));
  applet->waitForExit(30);
  // The whole file is compared, so a save that fails halfway must not leave a shortened or partly
  // written script behind.
  EXPECT_EQ(savedScript(), afterFirstRun) << "nothing saved before is lost";
}

}  // namespace
}  // namespace tarvel::test
