/*
 * Drives a run loop whose clock moves by hand, so timer behaviour can be checked to the exact time
 * without sleeping. Most timer tests add named timers, call advance() and compare the recorded
 * names and times with an expected list. Later tests cover deferred calls, calls handed over from
 * worker threads, and quitting. The thread that runs the test acts as the loop's main thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/ManualRunLoop.h"

namespace tarvel::platform {
namespace {

// One firing: which callback ran and what the clock showed then. Times are compared exactly, which
// works because the expected ones, such as 1.5, have exact double values.
struct FiredAt {
  std::string name;
  double time;
  bool operator==(const FiredAt& other) const { return name == other.name && time == other.time; }
};

// Lets a failed comparison print entries as name@time instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const FiredAt& fired) {
  return out << fired.name << "@" << fired.time;
}

class ManualRunLoopTest : public testing::Test {
 protected:
  RunLoop::TimerId add(const std::string& name, double seconds, bool repeating) {
    // The name is captured by copy because the callback runs after add() has returned. The clock
    // is read when the timer fires, not when it is added.
    return loop.addTimer(seconds, repeating, [this, name] { fired.push_back({name, loop.now()}); });
  }

  ManualRunLoop loop;
  std::vector<FiredAt> fired;
};

TEST_F(ManualRunLoopTest, ClockStartsAtZeroAndMovesOnlyThroughAdvance) {
  EXPECT_EQ(loop.now(), 0);
  loop.runPending();
  EXPECT_EQ(loop.now(), 0);
  loop.advance(2.5);
  EXPECT_EQ(loop.now(), 2.5);
  // A negative step is ignored, so the clock cannot run backwards.
  loop.advance(-1);
  EXPECT_EQ(loop.now(), 2.5);
}

TEST_F(ManualRunLoopTest, TimersFireInDueOrderWithTheClockAtTheirDueTime) {
  add("late", 3, false);
  add("early", 1, false);
  add("middle", 2, false);
  add("beyond", 10, false);
  loop.advance(5);
  std::vector<FiredAt> expected{{"early", 1}, {"middle", 2}, {"late", 3}};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(loop.now(), 5);
  EXPECT_EQ(loop.timerCount(), 1u);
  EXPECT_EQ(loop.nextTimerDue(), 10);
}

TEST_F(ManualRunLoopTest, TiesFireInCreationOrder) {
  add("first", 1, false);
  add("second", 1, false);
  add("third", 1, false);
  loop.advance(1);
  std::vector<FiredAt> expected{{"first", 1}, {"second", 1}, {"third", 1}};
  EXPECT_EQ(fired, expected);
}

TEST_F(ManualRunLoopTest, RepeatingTimerReschedulesFromItsDueTime) {
  add("tick", 1.5, true);
  loop.advance(0.5);
  EXPECT_TRUE(fired.empty());
  loop.advance(4);  // to 4.5: fires at 1.5, 3.0 and 4.5
  std::vector<FiredAt> expected{{"tick", 1.5}, {"tick", 3.0}, {"tick", 4.5}};
  EXPECT_EQ(fired, expected);
  loop.advance(1.4);
  EXPECT_EQ(fired.size(), 3u);
  loop.advance(0.1);
  EXPECT_EQ(fired.size(), 4u);
  // The callback sees its due time, 4.5 + 1.5 = 6.0, whatever steps the clock took to get there.
  EXPECT_EQ(fired.back().time, 6.0);
}

TEST_F(ManualRunLoopTest, RepeatingAndOneShotTimersInterleave) {
  add("every2", 2, true);
  add("once3", 3, false);
  add("once4", 4, false);
  loop.advance(6);
  // At 4 both every2 and once4 are due. every2 goes first because it was created first, although
  // it was rescheduled after once4 was added.
  std::vector<FiredAt> expected{
      {"every2", 2}, {"once3", 3}, {"every2", 4}, {"once4", 4}, {"every2", 6}};
  EXPECT_EQ(fired, expected);
}

TEST_F(ManualRunLoopTest, ZeroDelayOneShotFiresOnAdvanceZero) {
  add("now", 0, false);
  // runPending() leaves timers alone even when they are already due; it takes an advance, if only
  // by 0, to fire them.
  loop.runPending();
  EXPECT_TRUE(fired.empty());
  loop.advance(0);
  std::vector<FiredAt> expected{{"now", 0}};
  EXPECT_EQ(fired, expected);
}

TEST_F(ManualRunLoopTest, ZeroPeriodRepeatingTimerIsBoundedByTheMinimumPeriod) {
  int count = 0;
  loop.addTimer(0, true, [&] { ++count; });
  // With a period of zero the clock would never get past the timer and advance() would not return.
  // About 100 firings in 0.01 s means a minimum period of 0.1 ms; the range leaves room for
  // rounding.
  loop.advance(0.01);
  EXPECT_GE(count, 99);
  EXPECT_LE(count, 101);
}

TEST_F(ManualRunLoopTest, CancelStopsPendingTimersAndIgnoresUnknownIds) {
  auto one = add("one", 1, false);
  auto two = add("two", 1, true);
  EXPECT_NE(one, 0u);
  EXPECT_NE(one, two);
  loop.cancelTimer(one);
  // An id that was not handed out, and below one that is already cancelled, must be harmless.
  loop.cancelTimer(12345);
  loop.advance(1);
  loop.cancelTimer(two);
  loop.cancelTimer(two);
  loop.advance(5);
  std::vector<FiredAt> expected{{"two", 1}};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(loop.timerCount(), 0u);
}

TEST_F(ManualRunLoopTest, RepeatingTimerCancelsItselfFromItsCallback) {
  RunLoop::TimerId id = 0;
  int count = 0;
  // The callback captures id by reference because the id is known only once addTimer() returns;
  // the timer cannot fire before advance().
  id = loop.addTimer(1, true, [&] {
    if (++count == 3) loop.cancelTimer(id);
  });
  loop.advance(10);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(loop.timerCount(), 0u);
}

TEST_F(ManualRunLoopTest, OneShotCancellingItselfAndOthersFromItsCallback) {
  RunLoop::TimerId self = 0;
  RunLoop::TimerId other = add("other", 2, false);
  self = loop.addTimer(1, false, [&] {
    fired.push_back({"self", loop.now()});
    // The one-shot timer cancels itself while its own callback is running, so the loop must cope
    // with an id that is already firing.
    loop.cancelTimer(self);
    loop.cancelTimer(other);
  });
  loop.advance(5);
  std::vector<FiredAt> expected{{"self", 1}};
  EXPECT_EQ(fired, expected);
}

TEST_F(ManualRunLoopTest, CancellingATimerDueAtTheSameTimeFromACallback) {
  RunLoop::TimerId second = 0;
  // Both timers are due at 1 and this one was created first. The loop must therefore not fire from
  // a list of due timers collected beforehand, or the cancelled one would still run.
  loop.addTimer(1, false, [&] { loop.cancelTimer(second); });
  second = add("second", 1, false);
  loop.advance(1);
  EXPECT_TRUE(fired.empty());
}

TEST_F(ManualRunLoopTest, TimersAddedFromACallbackFireWithinTheSameAdvanceWhenDue) {
  loop.addTimer(1, false, [&] {
    // The delay counts from the clock inside the callback, 1 + 0.5 = 1.5, and not from the end of
    // the advance at 3. The other timer is due at 1 + 10 = 11 and stays pending.
    add("added+0.5", 0.5, false);
    add("added+10", 10, false);
  });
  loop.advance(3);
  std::vector<FiredAt> expected{{"added+0.5", 1.5}};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(loop.nextTimerDue(), 11);
}

TEST_F(ManualRunLoopTest, DeferredCallsRunBeforeTheClockMovesOn) {
  loop.addTimer(1, false, [&] { loop.defer([&] { fired.push_back({"deferred", loop.now()}); }); });
  add("at2", 2, false);
  loop.defer([&] { fired.push_back({"before", loop.now()}); });
  loop.advance(3);
  // Deferred calls are drained before the first timer and again after a timer fires, so they see 0
  // and 1, not a later time.
  std::vector<FiredAt> expected{{"before", 0}, {"deferred", 1}, {"at2", 2}};
  EXPECT_EQ(fired, expected);
}

TEST_F(ManualRunLoopTest, RunPendingRunsDeferredCallsInOrderIncludingNestedOnes) {
  std::vector<int> order;
  loop.defer([&] {
    order.push_back(1);
    // A nested call joins the end of the queue, behind the one that pushes 2, yet still runs in
    // the same runPending().
    loop.defer([&] { order.push_back(3); });
  });
  loop.defer([&] { order.push_back(2); });
  EXPECT_TRUE(loop.runPending());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(loop.runPending());
}

TEST_F(ManualRunLoopTest, RunOnMainAndWaitRunsInlineOnTheMainThread) {
  EXPECT_TRUE(loop.isMainThread());
  bool ran = false;
  // Waiting for the queue here would block the very thread that has to empty it, so the call must
  // run directly.
  loop.runOnMainAndWait([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(ManualRunLoopTest, RunOnMainAndWaitFromAWorkerBlocksUntilTheMainThreadRunsIt) {
  std::atomic<bool> workerDone{false};
  std::thread::id ranOn;
  bool sawWorkerWaiting = false;
  std::thread worker([&] {
    EXPECT_FALSE(loop.isMainThread());
    loop.runOnMainAndWait([&] {
      ranOn = std::this_thread::get_id();
      // The worker sets workerDone only after runOnMainAndWait() returns, so finding it false here
      // shows that the worker is still held.
      sawWorkerWaiting = !workerDone.load();
    });
    workerDone = true;
  });
  // waitForWork() has to run the handed-over call, not just report it: otherwise the worker would
  // stay blocked and join() would hang.
  while (!loop.waitForWork(5)) {
  }
  worker.join();
  EXPECT_TRUE(workerDone);
  EXPECT_TRUE(sawWorkerWaiting);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(ManualRunLoopTest, WaitForWorkTimesOutWithoutWork) {
  EXPECT_FALSE(loop.waitForWork(0.01));
}

TEST_F(ManualRunLoopTest, RunServesManyWorkersUntilQuit) {
  constexpr int kWorkers = 8;
  constexpr int kCallsEach = 50;
  int total = 0;  // touched only on the main thread
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < kCallsEach; ++i) loop.runOnMainAndWait([&] { ++total; });
      // The atomic increment gives the value kWorkers to exactly one worker, the last. By then all
      // 8 * 50 = 400 calls have returned, so quitting leaves no worker waiting.
      if (++finished == kWorkers) loop.quit();
    });
  }
  loop.run();
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(total, kWorkers * kCallsEach);
}

TEST_F(ManualRunLoopTest, QuitFromADeferredCallEndsRun) {
  bool ran = false;
  loop.defer([&] {
    ran = true;
    loop.quit();
  });
  loop.run();
  EXPECT_TRUE(ran);
}

TEST_F(ManualRunLoopTest, ReadableWatchesAreNotSupported) {
  bool called = false;
  // The watch is dropped instead of being stored, so its callback does not run and the watch count
  // stays 0.
  loop.watchReadable(0, [&] {
    called = true;
    return false;
  });
  loop.advance(1);
  EXPECT_FALSE(called);
  EXPECT_EQ(loop.watchCount(), 0u);
}

}  // namespace
}  // namespace tarvel::platform
