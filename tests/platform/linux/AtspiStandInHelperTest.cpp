#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/DesktopTestSupport.h"

namespace tarvel::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class NoApplications : public Workspace {
 public:
  std::vector<RunningApplication> runningApplications() const override { return {}; }
  RunningApplication currentApplication() const override { return {}; }
};

// A stand-in helper: it logs every request, never answers one about pid 4242 until that
// application has been probed and two seconds have passed, and then reports it alive.
// With HELPER_DIES set the first helper ends at the first probe.
const char* kHelper = R"(#!/bin/bash
while IFS= read -r line; do
  echo "$line" >> "$HELPER_LOG"
  [[ $line =~ \"seq\":([0-9]+) ]] && seq=${BASH_REMATCH[1]} || seq=0
  if [[ $line == *'"op":"probe"'* && -n $HELPER_DIES && ! -e "$HELPER_LOG.died" ]]; then
    touch "$HELPER_LOG.died"
    exit 0
  elif [[ $line == *'"op":"probe"'* ]]; then
    (sleep 2; touch "$HELPER_LOG.alive"; echo '{"alive":4242}') &
    echo "{\"seq\":$seq}"
  elif [[ $line == *'"pid":4242'* && ! -e "$HELPER_LOG.alive" ]]; then
    :
  else
    echo "{\"seq\":$seq}"
  fi
done
)";

class AtspiStandInHelper : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::haveProgram("bash")) GTEST_SKIP() << "bash missing";
    root_ = fs::temp_directory_path() / ("tarvel-standin-helper-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    fs::path helper = root_ / "helper";
    std::ofstream(helper) << kHelper;
    fs::permissions(helper, fs::perms::owner_all);
    log_ = root_ / "requests.log";
    ::setenv("TARVEL_ATSPI_HELPER", helper.c_str(), 1);
    ::setenv("HELPER_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TARVEL_ATSPI_HELPER");
    ::unsetenv("HELPER_LOG");
    ::unsetenv("HELPER_DIES");
    if (!root_.empty()) fs::remove_all(root_);
  }
  int linesWith(const std::string& text) const {
    std::ifstream in(log_);
    int count = 0;
    for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos;
    return count;
  }
  int requestsAbout(const char* pid) const {
    std::ifstream in(log_);
    int count = 0;
    for (std::string line; std::getline(in, line);)
      count += line.find(std::string("\"pid\":") + pid) != std::string::npos &&
               line.find("\"op\":\"app\"") != std::string::npos;
    return count;
  }
  static double secondsOf(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
  fs::path root_, log_;
};

TEST_F(AtspiStandInHelper, AStalledApplicationIsRefusedAtOnceUntilItsProbeIsAnswered) {
  NoApplications workspace;
  AtspiAccessibility accessibility(workspace);
  auto start = Clock::now();
  EXPECT_FALSE(accessibility.applicationElement(4242));
  EXPECT_GE(secondsOf(start), 1.1);  // the request's time limit
  EXPECT_LT(secondsOf(start), 2.0);

  // Refused at once, without asking the helper, for as long as the probe goes unanswered
  // (longer than a second), while other applications are still asked.
  EXPECT_TRUE(accessibility.applicationElement(7));
  auto stalled = Clock::now();
  double slowest = 0;
  while (secondsOf(stalled) < 1.5) {
    auto asked = Clock::now();
    EXPECT_FALSE(accessibility.applicationElement(4242));
    slowest = std::max(slowest, secondsOf(asked));
    test::waitUntil([] { return false; }, 0.1);
  }
  EXPECT_LT(slowest, 0.05);
  EXPECT_EQ(requestsAbout("4242"), 1);

  // Once the probe is answered the application is asked again.
  EXPECT_TRUE(
      test::waitUntil([&] { return accessibility.applicationElement(4242).has_value(); }, 3));
  EXPECT_EQ(requestsAbout("4242"), 2);
}

// A helper that dies while an application is refused is started again at the next
// request, and the new one probes the application.
TEST_F(AtspiStandInHelper, AHelperStartedAgainProbesTheRefusedApplications) {
  ::setenv("HELPER_DIES", "1", 1);
  NoApplications workspace;
  AtspiAccessibility accessibility(workspace);
  EXPECT_FALSE(accessibility.applicationElement(4242));
  ASSERT_TRUE(test::waitUntil([&] { return fs::exists(log_.string() + ".died"); }, 2));
  // Another application's request finds the helper gone and starts it again.
  test::waitUntil([] { return false; }, 0.2);
  EXPECT_TRUE(accessibility.applicationElement(7));
  EXPECT_FALSE(accessibility.applicationElement(4242));
  EXPECT_TRUE(
      test::waitUntil([&] { return accessibility.applicationElement(4242).has_value(); }, 4));
  EXPECT_EQ(linesWith("\"op\":\"probe\""), 2);
  EXPECT_EQ(requestsAbout("4242"), 2);
}

// A stand-in helper whose application answers every read with a new value change: the
// first comes when the change is listened for, then one before each of the next 300
// answers.
const char* kChainingHelper = R"(#!/bin/bash
event='{"detail1":0,"el":"x","event":"object:value-changed","pid":4242}'
gets=0
while IFS= read -r line; do
  [[ $line =~ \"seq\":([0-9]+) ]] && seq=${BASH_REMATCH[1]} || seq=0
  if [[ $line == *'"type":"object:value-changed"'* ]]; then
    echo "$event"
  elif [[ $line == *'"op":"get"'* ]] && (( gets++ < 300 )); then
    echo "$event"
  fi
  echo "{\"seq\":$seq}"
done
)";

// Events that arrive while a handler's reads wait are delivered on a later turn of the
// main loop: a stream of them never keeps a timer from firing.
TEST_F(AtspiStandInHelper, AStreamOfEventsLeavesTimersTheirTurn) {
  std::ofstream(root_ / "helper") << kChainingHelper;
  NoApplications workspace;
  AtspiAccessibility accessibility(workspace);
  int delivered = 0;
  int error = 0;
  auto observer = accessibility.createObserver(
      4242,
      [&](const AccessibilityElement& element, const std::string& name) {
        EXPECT_EQ(element.id, "x");
        EXPECT_EQ(name, "AXValueChanged");
        ++delivered;
        accessibility.attributeValue(element, "AXValue");  // the handler reads the value
      },
      error);
  ASSERT_TRUE(observer);
  struct Counts {
    int* delivered;
    int atTimer = -1;
  } counts{&delivered};
  guint timer = g_timeout_add(
      10,
      [](gpointer data) {
        auto* counts = static_cast<Counts*>(data);
        counts->atTimer = *counts->delivered;
        return G_SOURCE_REMOVE;
      },
      &counts);
  observer->addNotification({4242, ""}, "AXValueChanged");
  bool fired = test::waitUntil([&] { return counts.atTimer >= 0; }, 10);
  if (!fired) g_source_remove(timer);
  ASSERT_TRUE(fired);
  // Starved, the timer would run only after the whole chain of 301 events.
  EXPECT_LT(counts.atTimer, 301);
  EXPECT_TRUE(test::waitUntil([&] { return delivered == 301; }, 20)) << delivered;
}

}  // namespace
}  // namespace tarvel::platform
