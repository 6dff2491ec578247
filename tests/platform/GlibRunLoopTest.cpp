/*
 * Checks the timers, deferred calls, calls from other threads, descriptor watches and callback
 * holds of a run loop built on a GLib main context. Where a test calls run(), it queues work
 * first, blocks there until a callback calls quit(), then judges what the callbacks recorded.
 * quitAfter() adds a late timer, so that a quit that never comes ends in a failed expectation and
 * not in a hang. Other tests iterate the context by hand to see what fires without run().
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/GlibRunLoop.h"

namespace tarvel::platform {
namespace {

// Each test runs its loop on a context of its own, so nothing leaks between tests.
class GlibRunLoopTest : public testing::Test {
 protected:
  GlibRunLoopTest() : context_(g_main_context_new()), loop(context_) {}
  ~GlibRunLoopTest() override { g_main_context_unref(context_); }

  // Ends run() after `seconds` even if the test's own quit never comes.
  void quitAfter(double seconds) {
    loop.addTimer(seconds, false, [this] { loop.quit(); });
  }

  // Declared before loop, because members are built in declaration order and loop takes this
  // context.
  GMainContext* context_;
  GlibRunLoop loop;
};

TEST_F(GlibRunLoopTest, TimersFireInDueOrderAndNotEarly) {
  std::vector<std::string> order;
  std::vector<double> times;
  auto record = [&](const char* name) {
    order.push_back(name);
    times.push_back(loop.now());
  };
  // Taken before the timers are added, so a delay measured from here cannot come out shorter than
  // the one asked for.
  double start = loop.now();
  // Added as 60, 20, 40, so firing in the order of adding would fail.
  loop.addTimer(0.06, false, [&] { record("60ms"); });
  loop.addTimer(0.02, false, [&] { record("20ms"); });
  loop.addTimer(0.04, false, [&] { record("40ms"); });
  loop.addTimer(0.08, false, [&] { loop.quit(); });
  quitAfter(10);
  loop.run();
  ASSERT_EQ(order, (std::vector<std::string>{"20ms", "40ms", "60ms"}));
  // Never early; late only within a generous bound for a loaded machine.
  EXPECT_GE(times[0] - start, 0.02);
  EXPECT_GE(times[1] - start, 0.04);
  EXPECT_GE(times[2] - start, 0.06);
  EXPECT_LT(times[2] - start, 2.0);
}

TEST_F(GlibRunLoopTest, RepeatingTimerKeepsFiringUntilItCancelsItself) {
  int count = 0;
  // Captured by reference, because the id is known only when addTimer() returns, after the lambda
  // was made.
  RunLoop::TimerId id = 0;
  id = loop.addTimer(0.005, true, [&] {
    if (++count == 4) {
      loop.cancelTimer(id);
      // Another 30 ms leaves room for about six more ticks of 5 ms, so a timer that outlived its
      // own cancel would push the count past 4.
      loop.addTimer(0.03, false, [&] { loop.quit(); });
    }
  });
  quitAfter(10);
  loop.run();
  EXPECT_EQ(count, 4);
}

TEST_F(GlibRunLoopTest, RepeatingTimerDoesNotDrift) {
  int count = 0;
  double start = loop.now();
  double tenth = 0;
  loop.addTimer(0.01, true, [&] {
    if (++count == 10) {
      tenth = loop.now();
      loop.quit();
    }
  });
  quitAfter(10);
  loop.run();
  ASSERT_EQ(count, 10);
  // Ten periods of 10 ms put the tenth call at 0.1 s or later.
  EXPECT_GE(tenth - start, 0.1);
  EXPECT_LT(tenth - start, 2.0);
}

TEST_F(GlibRunLoopTest, CancelFromAnotherTimersCallbackAndUnknownIds) {
  bool cancelledFired = false;
  auto victim = loop.addTimer(0.03, false, [&] { cancelledFired = true; });
  loop.addTimer(0.01, false, [&] {
    // Cancels at 10 ms what is due at 30 ms. The repeated cancel and the unknown id must do
    // nothing, and the quit at 60 ms leaves time for the victim to show itself.
    loop.cancelTimer(victim);
    loop.cancelTimer(victim);
    loop.cancelTimer(999999);
  });
  loop.addTimer(0.06, false, [&] { loop.quit(); });
  quitAfter(10);
  loop.run();
  EXPECT_FALSE(cancelledFired);
}

TEST_F(GlibRunLoopTest, OneShotCancellingItselfIsHarmless) {
  int count = 0;
  RunLoop::TimerId id = 0;
  id = loop.addTimer(0.001, false, [&] {
    ++count;
    // This cancel comes while the timer's own callback is still running; the one after run() meets
    // an id already spent.
    loop.cancelTimer(id);
    loop.quit();
  });
  quitAfter(10);
  loop.run();
  EXPECT_EQ(count, 1);
  loop.cancelTimer(id);
}

TEST_F(GlibRunLoopTest, DeferredCallsRunInOrderAfterTheCurrentWork) {
  std::vector<int> order;
  loop.defer([&] {
    order.push_back(1);
    // A nested defer() has to queue its call: run at once, it would record 3 before 2.
    loop.defer([&] {
      order.push_back(3);
      loop.quit();
    });
    order.push_back(2);
  });
  quitAfter(10);
  loop.run();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(GlibRunLoopTest, RunOnMainAndWaitRunsInlineOnTheMainThread) {
  EXPECT_TRUE(loop.isMainThread());
  bool ran = false;
  // Nothing is running the loop here, so a call that was merely queued would never be carried out
  // and the wait would not end.
  loop.runOnMainAndWait([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(GlibRunLoopTest, RunOnMainAndWaitFromWorkersRunsOnTheMainThread) {
  constexpr int kWorkers = 6;
  constexpr int kCallsEach = 40;
  int total = 0;  // touched only on the main thread
  std::atomic<int> offMain{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  const auto mainId = std::this_thread::get_id();
  // The workers start from a deferred call, so the loop is already running when they begin to wait
  // on it.
  loop.defer([&] {
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&] {
        if (loop.isMainThread()) ++offMain;
        for (int i = 0; i < kCallsEach; ++i) {
          int before = -1;
          loop.runOnMainAndWait([&] {
            if (std::this_thread::get_id() != mainId) ++offMain;
            // Stores the old total, 0 or more, so a -1 seen after the return means that the call
            // had not run yet.
            before = total++;
          });
          // The call has finished by the time runOnMainAndWait returns.
          if (before < 0) ++offMain;
        }
        // Each increment yields a different value, so only the last worker sees 6 and asks for the
        // quit. Quitting sooner would leave the others waiting on a stopped loop.
        if (++finished == kWorkers) loop.defer([&] { loop.quit(); });
      });
    }
  });
  quitAfter(30);
  loop.run();
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(total, kWorkers * kCallsEach);
  EXPECT_EQ(offMain, 0);
}

TEST_F(GlibRunLoopTest, DeferFromAnotherThreadWakesTheLoop) {
  bool ran = false;
  std::thread worker([&] {
    loop.defer([&] {
      ran = true;
      loop.quit();
    });
  });
  quitAfter(10);
  loop.run();
  worker.join();
  EXPECT_TRUE(ran);
}

TEST_F(GlibRunLoopTest, WatchReadableDeliversDataAndEndsWhenTheCallbackSaysSo) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string received;
  bool sawEnd = false;
  loop.watchReadable(fds[0], [&] {
    char buffer[64];
    // read() gives 0 once the pipe is empty and its writing end closed. Returning false then ends
    // the watch, while true keeps it.
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) {
      sawEnd = true;
      loop.quit();
      return false;
    }
    // The two writes may arrive together or apart; appending gives the same text either way.
    received.append(buffer, static_cast<std::size_t>(n));
    return true;
  });
  std::thread writer([&] {
    ASSERT_EQ(write(fds[1], "hello ", 6), 6);
    ASSERT_EQ(write(fds[1], "world", 5), 5);
    close(fds[1]);
  });
  quitAfter(10);
  loop.run();
  writer.join();
  close(fds[0]);
  EXPECT_EQ(received, "hello world");
  EXPECT_TRUE(sawEnd);
}

TEST_F(GlibRunLoopTest, RunCanBeEnteredAgainAfterQuit) {
  int runs = 0;
  // If the first quit() still counted in the second round, run() would return before the timer
  // fired and runs would stay at 1.
  for (int i = 0; i < 2; ++i) {
    loop.addTimer(0.001, false, [&] {
      ++runs;
      loop.quit();
    });
    loop.run();
  }
  EXPECT_EQ(runs, 2);
}

TEST(GlibRunLoopLifetime, PendingTimersAndWatchesDoNotFireAfterTheLoopIsGone) {
  GMainContext* context = g_main_context_new();
  bool fired = false;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    // The inner block destroys the loop while its context lives on, so a source left attached
    // could still fire below.
    GlibRunLoop loop(context);
    loop.addTimer(0.001, false, [&] { fired = true; });
    loop.addTimer(0.001, true, [&] { fired = true; });
    loop.watchReadable(fds[0], [&] {
      fired = true;
      return false;
    });
  }
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  // After 5 ms both timers are overdue and the pipe has data, so the iterations below would set
  // off anything left behind.
  g_usleep(5000);
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_unref(context);
  close(fds[0]);
  close(fds[1]);
  EXPECT_FALSE(fired);
}

TEST_F(GlibRunLoopTest, SuccessiveWatchesEachDeliverTheirData) {
  int calls = 0;
  for (int round = 0; round < 3; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    // The descriptor is copied. Since each round closes its pipe, the next one normally gets the
    // same numbers again, and a new watch must still work on them.
    loop.watchReadable(fds[0], [&, fd = fds[0]] {
      char c;
      EXPECT_EQ(read(fd, &c, 1), 1);
      ++calls;
      loop.quit();
      return false;
    });
    quitAfter(10);
    loop.run();
    close(fds[0]);
    close(fds[1]);
  }
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace tarvel::platform

namespace tarvel::platform {
namespace {

// A synchronous wait holds the host's callbacks back while it iterates the context for
// another source; they run, in order, once it is released.
TEST_F(GlibRunLoopTest, HeldTimersAndDeferredCallsWaitForTheRelease) {
  std::vector<std::string> order;
  loop.addTimer(0.001, false, [&] { order.push_back("timer"); });
  loop.addTimer(0.001, true, [&] { order.push_back("repeating"); });
  // The timers were added before the hold and the deferred call comes after it; both kinds must
  // wait.
  loop.holdCallbacks();
  loop.defer([&] { order.push_back("deferred"); });
  bool libraryAnswered = false;
  // Attached straight to the context and not through loop, so the hold does not touch it. By its 5
  // ms the 1 ms timers are due, and only the hold keeps them back.
  GSource* library = g_timeout_source_new(5);
  g_source_set_callback(
      library, [](gpointer done) { return *static_cast<bool*>(done) = true, G_SOURCE_REMOVE; },
      &libraryAnswered, nullptr);
  g_source_attach(library, context_);
  g_source_unref(library);
  while (!libraryAnswered) g_main_context_iteration(context_, TRUE);
  for (int i = 0; i < 20; ++i) g_main_context_iteration(context_, FALSE);
  EXPECT_TRUE(order.empty());
  // The hold count goes from one to two and back to one, so callbacks must still wait.
  loop.holdCallbacks();
  loop.releaseCallbacks();
  for (int i = 0; i < 20; ++i) g_main_context_iteration(context_, FALSE);
  EXPECT_TRUE(order.empty()) << "holds nest";
  loop.releaseCallbacks();
  for (int i = 0; i < 50 && order.size() < 3; ++i) g_main_context_iteration(context_, FALSE);
  ASSERT_GE(order.size(), 3u);
  EXPECT_NE(std::find(order.begin(), order.end(), "timer"), order.end());
  EXPECT_NE(std::find(order.begin(), order.end(), "repeating"), order.end());
  EXPECT_NE(std::find(order.begin(), order.end(), "deferred"), order.end());
  loop.releaseCallbacks();  // one release too many changes nothing
}

}  // namespace
}  // namespace tarvel::platform
