#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "platform/RunLoop.h"

namespace tarvel::platform {

// A run loop with a virtual clock for tests and the headless driver's virtual-time mode.
// The clock starts at 0 and moves only through advance(): timers never fire by themselves.
// Deferred calls and work handed over from other threads run whenever the main thread is
// inside advance(), runPending(), waitForWork() or run(). defer, runOnMainAndWait and quit
// may be called from any thread; everything else belongs to the main thread.
//
// watchReadable is not supported by this loop: the watch is dropped and the callback is
// never called (watchCount() stays 0). Whoever drives the loop in virtual time reads its
// own input.
class ManualRunLoop : public RunLoop {
 public:
  // The constructing thread is the main thread.
  ManualRunLoop();
  ~ManualRunLoop() override;

  TimerId addTimer(double seconds, bool repeating, Callback callback) override;
  void cancelTimer(TimerId id) override;
  void defer(Callback callback) override;
  void runOnMainAndWait(Callback callback) override;
  bool isMainThread() const override;
  double now() const override;
  // Handles deferred and cross-thread work, sleeping in between, until quit(). Virtual
  // timers do not fire here.
  void run() override;
  void quit() override;
  void watchReadable(int fd, std::function<bool()> callback) override;

  // Fires every timer due within the next `seconds` in due order (ties in creation order),
  // with the clock at each timer's due time, running deferred work after each; then sets the
  // clock to its start value plus `seconds`. advance(0) fires what is due now.
  void advance(double seconds);
  // Runs deferred and cross-thread work (including work queued meanwhile) without moving
  // the clock. Returns true when anything ran.
  bool runPending();
  // Waits up to `realSeconds` of real time for deferred or cross-thread work, then runs it.
  // Returns true when anything ran.
  bool waitForWork(double realSeconds);

  std::size_t timerCount() const { return timers_.size(); }
  // Due time of the earliest pending timer on the virtual clock.
  std::optional<double> nextTimerDue() const;
  // Due time of one pending timer.
  std::optional<double> timerDue(TimerId id) const;
  std::size_t watchCount() const { return 0; }

 private:
  // Shortest period of a repeating timer; a period of 0 or less fires this often.
  static constexpr double kMinimumPeriod = 0.0001;

  struct Timer {
    double start = 0;  // the due time of the first firing
    double period = 0;
    std::uint64_t firings = 0;
    bool repeating = false;
    std::shared_ptr<Callback> callback;
    double due() const { return start + period * static_cast<double>(firings); }
  };

  // Pending timers ordered by (due time, id); the id orders ties by creation.
  using QueueKey = std::pair<double, TimerId>;

  void fireTimer(TimerId id);

  std::thread::id mainThread_;
  double now_ = 0;
  TimerId nextTimerId_ = 1;
  std::map<TimerId, Timer> timers_;
  std::set<QueueKey> queue_;

  mutable std::mutex mutex_;  // guards work_ and quit_
  std::condition_variable workArrived_;
  std::deque<Callback> work_;
  bool quit_ = false;
};

}  // namespace tarvel::platform
