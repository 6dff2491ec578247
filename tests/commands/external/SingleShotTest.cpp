/*
 * Runs programs through doCommand and checks what reaches the handler: output, error text, exit
 * status and the record itself. A test pumps with waitForAllRuns before it reads the results,
 * since the runner fills calls and logLines through callbacks. A program that fails to start shows
 * up as a log line instead of a handler call. Some tests change state of the whole process, such
 * as environment variables or the open-file limit, and put it back once their runs are done.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "commands/external/RunnerFixture.h"

namespace tarvel::testing_external {
namespace {

// A folder of its own, removed afterwards.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    // mkdtemp writes the chosen name over the six X's, so the pattern is a writable array and not
    // a literal.
    char pattern[] = "/tmp/tarvel-external-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TemporaryFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

ScriptRecord shell(const std::string& script, const char* handler = "Run") {
  return ScriptRecord{{"commandpath", "/bin/sh"},
                      {"argvlist", texts({"-c", script.c_str()})},
                      {"handler", handler}};
}

using SingleShotTest = RunnerTest;

TEST_F(SingleShotTest, EchoDeliversOutputStatusAndRecordOnce) {
  // The integer goes through its text form: echo receives "a" and "1" and prints "a 1".
  ScriptRecord record{{"commandpath", "/bin/echo"},
                      {"argvlist", ScriptList{ScriptValue("a"), ScriptValue::integer(1)}},
                      {"handler", "Echo"}};
  runner.doCommand(record);
  ASSERT_TRUE(waitForAllRuns());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "doCommandResultEcho");
  ASSERT_EQ(calls[0].arguments.size(), 4u);
  EXPECT_EQ(calls[0].out(), "a 1\n");
  EXPECT_EQ(calls[0].err(), "");
  EXPECT_EQ(calls[0].status(), ScriptValue::integer(0));
  EXPECT_EQ(calls[0].arguments[3], ScriptValue(record));
  EXPECT_TRUE(calls[0].onMainThread);
  EXPECT_TRUE(runner.commandDicToTaskArrayDic().empty());
}

TEST_F(SingleShotTest, StandardErrorAndExitStatusAreDelivered) {
  runner.doCommand(shell("echo out; echo err >&2; exit 3"));
  ASSERT_TRUE(waitForAllRuns());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].out(), "out\n");
  EXPECT_EQ(calls[0].err(), "err\n");
  EXPECT_EQ(calls[0].status(), ScriptValue::integer(3));
}

TEST_F(SingleShotTest, WithoutHandlerTheProgramRunsAndNothingIsCalled) {
  TemporaryFolder folder;
  // A null pointer stands for a record without the entry, an empty string for an entry without
  // text. The cast gives both list items one type, which the braced list needs.
  for (const char* handler : {static_cast<const char*>(nullptr), ""}) {
    const std::string marker = folder.path() + "/ran" + (handler ? "-empty" : "-absent");
    // With sh -c the word after the script becomes $0, so the marker's path reaches the shell
    // without being quoted into the script.
    ScriptRecord record{{"commandpath", "/bin/sh"},
                        {"argvlist", texts({"-c", "echo x > \"$0\"", marker.c_str()})}};
    if (handler) record.set("handler", handler);
    runner.doCommand(record);
    ASSERT_TRUE(waitForAllRuns());
    EXPECT_TRUE(std::ifstream(marker).good()) << marker;
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(SingleShotTest, KeysInAnyCaseAndTheRecordArrivesAsWritten) {
  ScriptRecord record{
      {"CommandPath", "/bin/echo"}, {"ArgvList", texts({"hi"})}, {"HANDLER", "Mixed"}};
  runner.doCommand(record);
  ASSERT_TRUE(waitForAllRuns());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "doCommandResultMixed");
  EXPECT_EQ(calls[0].out(), "hi\n");
  // Compared entry by entry, because record equality ignores the order of entries and would not
  // show a change of it.
  const ScriptRecord& delivered = calls[0].arguments[3].record();
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered.entries()[0].first.text, "CommandPath");
  EXPECT_EQ(delivered.entries()[1].first.text, "ArgvList");
  EXPECT_EQ(delivered.entries()[2].first.text, "HANDLER");
}

TEST_F(SingleShotTest, ArgumentsArePassedUnchangedOrAsTheirTextForm) {
  // The "sh" after the script becomes $0 and is not part of "$@". printf repeats its format for
  // the five words left, which gives five pieces, each closed by a bar.
  ScriptRecord record{
      {"commandpath", "/bin/sh"},
      {"argvlist", ScriptList{ScriptValue("-c"), ScriptValue("printf '%s|' \"$@\""),
                              ScriptValue("sh"), ScriptValue("a b"), ScriptValue::integer(7),
                              ScriptValue::real(2.5), ScriptValue("*"), ScriptValue("$HOME")}},
      {"handler", "Args"}};
  runner.doCommand(record);
  ASSERT_TRUE(waitForAllRuns());
  ASSERT_EQ(calls.size(), 1u);
  // No shell stands between: "*" and "$HOME" reach the program as written.
  EXPECT_EQ(calls[0].out(), "a b|7|2.5|*|$HOME|");
}

TEST_F(SingleShotTest, WorkingFolderIsTildeExpanded) {
  TemporaryFolder home;
  const std::string sub = home.path() + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  // Copied into a string, since the pointer from getenv may not outlive the setenv below.
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.path().c_str(), 1);
  struct Case {
    const char* directory;  // nullptr: no "currentdirectory" entry
    std::string expected;
  };
  const Case cases[] = {
      {nullptr, home.path()}, {"~", home.path()}, {"~/sub", sub}, {sub.c_str(), sub}, {"/", "/"}};
  for (const auto& c : cases) {
    calls.clear();
    ScriptRecord record{{"commandpath", "/bin/pwd"}, {"handler", "Pwd"}};
    if (c.directory) record.set("currentdirectory", c.directory);
    runner.doCommand(record);
    ASSERT_TRUE(waitForAllRuns());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].out(), c.expected + "\n") << (c.directory ? c.directory : "(none)");
  }
  setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(SingleShotTest, EnvironmentAndStandardInputAreTheHosts) {
  setenv("TARVEL_EXTERNAL_PROBE", "probe value", 1);
  char ownInput[4096] = {};
  // readlink adds no terminating zero; the zeroed buffer and the byte held back supply it.
  ASSERT_GT(readlink("/proc/self/fd/0", ownInput, sizeof ownInput - 1), 0);
  // $$ is the shell's process number, so the link read is the shell's standard input and not that
  // of the readlink program.
  runner.doCommand(shell("echo \"$TARVEL_EXTERNAL_PROBE\"; readlink /proc/$$/fd/0 >&2"));
  ASSERT_TRUE(waitForAllRuns());
  unsetenv("TARVEL_EXTERNAL_PROBE");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].out(), "probe value\n");
  EXPECT_EQ(calls[0].err(), std::string(ownInput) + "\n");
}

TEST_F(SingleShotTest, OutputThatIsNotUtf8IsDeliveredAsEmptyText) {
  // Byte 377 octal occurs nowhere in UTF-8, and 351 opens a character that is not finished. One
  // bad byte empties the whole stream's text, while the status still arrives.
  runner.doCommand(shell("printf 'ab\\377cd'; printf '\\303\\251t\\351' >&2; exit 1"));
  ASSERT_TRUE(waitForAllRuns());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].out(), "");
  EXPECT_EQ(calls[0].err(), "");
  EXPECT_EQ(calls[0].status(), ScriptValue::integer(1));

  calls.clear();
  // Each stream is judged by itself: here the output is whole and the error text is not.
  runner.doCommand(shell("printf '\\303\\251t\\303\\251'; printf '\\377' >&2"));
  ASSERT_TRUE(waitForAllRuns());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].out(), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(calls[0].err(), "");
}

TEST_F(SingleShotTest, OutputFarBeyondAPipeOnBothStreamsIsDeliveredWhole) {
  // Standard error first: with only standard output read while waiting, this would stall.
  runner.doCommand(
      shell("head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 5000000 /dev/zero | tr '\\0' o;"
            " head -c 1000000 /dev/zero | tr '\\0' e >&2"));
  // Linux gives a pipe 64 KiB by default, so each part is many times what it can hold, and the
  // shell gets on only while both streams are read. Standard error adds up to 3000000 + 1000000
  // bytes.
  ASSERT_TRUE(waitForAllRuns(60));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].out(), std::string(5000000, 'o'));
  EXPECT_EQ(calls[0].err(), std::string(4000000, 'e'));
  EXPECT_EQ(calls[0].status(), ScriptValue::integer(0));
}

TEST_F(SingleShotTest, AProgramThatCannotBeStartedEndsItsRunWithOneLineSayingWhy) {
  TemporaryFolder folder;
  const std::string plainFile = folder.path() + "/not-executable";
  std::ofstream(plainFile) << "#!/bin/sh\necho no\n";
  chmod(plainFile.c_str(), 0644);
  struct Case {
    const char* label;
    std::string path;
    std::string directory;
    const char* reason;
  };
  // Executing a folder fails with the same error as a file without execute permission. "echo" has
  // no slash and is still not searched for in PATH, and a bad working folder is reported under the
  // program's path.
  const Case cases[] = {
      {"no such file", "/nonexistent/program", "/", "No such file or directory"},
      {"not executable", plainFile, "/", "Permission denied"},
      {"a folder", folder.path(), "/", "Permission denied"},
      {"no search path", "echo", "/", "No such file or directory"},
      {"no such working folder", "/bin/echo", "/nonexistent/folder", "No such file or directory"},
  };
  const std::size_t descriptors = openDescriptorCount();
  const std::size_t children = childProcessCount();
  for (const auto& c : cases) {
    for (bool polling : {false, true}) {
      ScriptRecord record{
          {"commandpath", c.path}, {"currentdirectory", c.directory}, {"handler", "Never"}};
      if (polling) record.set("interval", ScriptValue::real(0.1));
      logLines.clear();
      runner.doCommand(record);
      ASSERT_TRUE(waitForAllRuns()) << c.label;
      // The run's end and its log line are waited for separately, as one may be seen before the
      // other.
      ASSERT_TRUE(pumpUntil([&] { return !logLines.empty(); }, 10)) << c.label;
      EXPECT_EQ(logLines, std::vector<std::string>{"Cannot start " + c.path + ": " + c.reason})
          << c.label;
    }
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(runner.commandDicToTaskArrayDic().empty());
  EXPECT_EQ(openDescriptorCount(), descriptors);
  EXPECT_EQ(childProcessCount(), children);

  // The host goes on: the next run works.
  logLines.clear();
  runner.doCommand(ScriptRecord{{"commandpath", "/bin/echo"}, {"handler", "Fine"}});
  ASSERT_TRUE(waitForAllRuns());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].out(), "\n");
  EXPECT_TRUE(logLines.empty());
}

TEST_F(SingleShotTest, AtTheOpenFileLimitTheStartFailureSaysSo) {
#if defined(__SANITIZE_ADDRESS__)
  // The undefined-behaviour checker cannot look up types while no descriptor is free, and
  // reports every virtual call of the runner then as made on a wrong object.
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // No descriptor is left for the program's pipes.
  struct rlimit tight = saved;
  // Lowering the soft limit alone lets it be raised again without privileges. The count is taken
  // before the descriptors are used up, as it needs a free one itself.
  tight.rlim_cur = openDescriptorCount() + 8;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> filler;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
  runner.doCommand(ScriptRecord{{"commandpath", "/bin/echo"}, {"handler", "Never"}});
  // Kept in a variable so that the files are closed and the limit is back before an ASSERT can
  // leave the test; later tests need free descriptors.
  const bool ended = waitForAllRuns();
  for (int fd : filler) ::close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(pumpUntil([&] { return !logLines.empty(); }, 10));
  EXPECT_EQ(logLines, std::vector<std::string>{"Cannot start /bin/echo: Too many open files"});
  EXPECT_TRUE(calls.empty());
}

TEST_F(SingleShotTest, ARecordWithoutCommandPathLogsAndStartsNothing) {
  const std::size_t children = childProcessCount();
  // Nothing at all, other keys without the path, and a similar key with an interval: each gets the
  // same one line.
  for (const ScriptRecord& record :
       {ScriptRecord{}, ScriptRecord{{"handler", "X"}, {"argvlist", texts({"a"})}},
        ScriptRecord{{"command", "/bin/echo"}, {"interval", ScriptValue::integer(1)}}}) {
    logLines.clear();
    runner.doCommand(record);
    ASSERT_TRUE(waitForAllRuns());
    EXPECT_EQ(logLines, std::vector<std::string>{"Command : parameter error"});
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(childProcessCount(), children);
}

TEST_F(SingleShotTest, DoCommandReturnsAtOnceAndRegistersOnTheMainThread) {
  runner.doCommand(ScriptRecord{{"commandpath", "/bin/sleep"},
                                {"argvlist", texts({"30"})},
                                {"name", "sleeper"},
                                {"handler", "Sleep"}});
  // Until the main thread runs its work, the program may have started but is not listed.
  EXPECT_TRUE(runner.commandDicToTaskArrayDic().empty());
  ASSERT_TRUE(pumpUntil([&] { return registeredCount() == 1; }));
  const auto* list = listFor(ScriptValue("sleeper"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->tasks.size(), 1u);
  EXPECT_GT(list->tasks[0]->pid, 0);
  // Without this stop the 30-second program would outlast or just meet the 30-second limit of the
  // wait below.
  runner.terminateCommand(ScriptValue("sleeper"));
  ASSERT_TRUE(waitForAllRuns());
  ASSERT_EQ(calls.size(), 1u);
}

}  // namespace
}  // namespace tarvel::testing_external
