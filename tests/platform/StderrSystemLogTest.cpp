/*
 * Checks the form of the log's lines, its handling of threads and its listener by giving the log
 * the write end of a pipe and reading back the other end. Each test creates its own log on the
 * fixture's pipe, logs first, and then collects the text. Nothing reads while messages are being
 * written, so a test's whole output has to fit in the pipe's buffer.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
// GCC 12 reports a false maybe-uninitialized inside std::regex when sanitizing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/StderrSystemLog.h"

namespace tarvel::platform {
namespace {

// Captures what the log writes through a pipe.
class StderrSystemLogTest : public testing::Test {
 protected:
  StderrSystemLogTest() {
    EXPECT_EQ(pipe(fds_), 0);
    // The write end stays open during the test, so a blocking read of an empty pipe would wait
    // forever. Without blocking, the read returns -1 and ends the loop in captured().
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~StderrSystemLogTest() override {
    close(fds_[0]);
    close(fds_[1]);
  }

  // Drains the pipe: text returned once is gone, and a second call sees only what was logged
  // since.
  std::string captured() {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
    return text;
  }

  std::vector<std::string> capturedLines() {
    std::vector<std::string> lines;
    std::istringstream in(captured());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  int fds_[2];
};

// Groups 1 to 7 are the date and time down to milliseconds, 8 is the process id, 9 the thread id
// and 10 the message. The tests below use these numbers.
const std::regex kLinePattern(
    R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\.(\d{3}) tarvel\[(\d+):(\d+)\] (.*)$)");

TEST_F(StderrSystemLogTest, WritesOneLineInTheLogLineForm) {
  StderrSystemLog log(fds_[1], "tarvel");
  log.log("AppleScript Error No.-2753 : AppName 'Demo' : Hanlder 'doIdle' : broken");
  auto lines = capturedLines();
  ASSERT_EQ(lines.size(), 1u);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, kLinePattern)) << lines[0];
  EXPECT_EQ(std::stol(match[8]), getpid());
  // The main thread's id is the process id.
  EXPECT_EQ(std::stol(match[9]), getpid());
  EXPECT_EQ(match[10], "AppleScript Error No.-2753 : AppName 'Demo' : Hanlder 'doIdle' : broken");
  // The time of the run is not known in advance, so only ranges are checked.
  int month = std::stoi(match[2]);
  int hour = std::stoi(match[4]);
  EXPECT_TRUE(month >= 1 && month <= 12);
  EXPECT_TRUE(hour >= 0 && hour <= 23);
}

TEST_F(StderrSystemLogTest, MessageEndingInANewlineGetsNoSecondOne) {
  StderrSystemLog log(fds_[1], "tarvel");
  log.log("first\n");
  // An empty message still makes a line of its own, which is why two newlines are counted below.
  log.log("");
  std::string text = captured();
  EXPECT_NE(text.find("] first\n"), std::string::npos);
  EXPECT_EQ(text.find("first\n\n"), std::string::npos);
  auto lines = std::count(text.begin(), text.end(), '\n');
  EXPECT_EQ(lines, 2);
}

TEST_F(StderrSystemLogTest, DefaultProgramNameIsThisProgramsName) {
  StderrSystemLog log(fds_[1]);
  log.log("x");
  std::string text = captured();
  // The space before and the bracket after make sure the whole name matches, not just a part of
  // it.
  EXPECT_NE(text.find(std::string(" ") + program_invocation_short_name + "["), std::string::npos)
      << text;
}

TEST_F(StderrSystemLogTest, LinesFromManyThreadsStayWholeAndCarryTheirThreadIds) {
  StderrSystemLog log(fds_[1], "tarvel");
  constexpr int kThreads = 4;
  // 400 lines of roughly 60 bytes are about 24 KB, below the usual 64 KB of a Linux pipe. Much
  // larger counts would block the writers, because reading starts only after the joins.
  constexpr int kLinesEach = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLinesEach; ++i) log.log("thread " + std::to_string(t) + " line");
    });
  }
  for (auto& thread : threads) thread.join();
  auto lines = capturedLines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesEach));
  std::set<std::string> threadIds;
  for (const auto& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, kLinePattern)) << line;
    EXPECT_TRUE(std::regex_match(std::string(match[10]), std::regex("thread [0-3] line")));
    threadIds.insert(match[9]);
  }
  EXPECT_EQ(threadIds.size(), static_cast<std::size_t>(kThreads));
  // On Linux the process id is the main thread's id, so finding it here would mean that a worker's
  // line carried the wrong thread.
  EXPECT_EQ(threadIds.count(std::to_string(getpid())), 0u);
}

TEST_F(StderrSystemLogTest, ListenerReceivesEachMessageAndMayLogAgain) {
  StderrSystemLog log(fds_[1], "tarvel");
  std::vector<std::string> heard;
  // The listener calls back into the log, which would deadlock if a plain mutex were held during
  // the call. The recursion stops after one step because "inner" does not match "outer".
  log.setListener([&](const std::string& message) {
    heard.push_back(message);
    if (message == "outer") log.log("inner");
  });
  log.log("outer");
  EXPECT_EQ(heard, (std::vector<std::string>{"outer", "inner"}));
  EXPECT_EQ(capturedLines().size(), 2u);
  log.setListener(nullptr);
  log.log("unheard");
  EXPECT_EQ(heard.size(), 2u);
}

}  // namespace
}  // namespace tarvel::platform
