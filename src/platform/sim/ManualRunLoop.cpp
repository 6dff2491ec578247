/*
 * Keeps two stores side by side: timers with an index sorted by due time, used without a lock, and
 * a mutex-guarded queue of deferred callbacks. advance() drains the queue, then alternates between
 * firing one timer and draining again, while run() and waitForWork() sleep on the condition
 * variable before they drain. Deferred callbacks are called with the mutex released, so they can
 * defer more work without deadlock.
 */
#include "platform/sim/ManualRunLoop.h"

#include <chrono>

namespace tarvel::platform {

ManualRunLoop::ManualRunLoop() : mainThread_(std::this_thread::get_id()) {}

ManualRunLoop::~ManualRunLoop() = default;

RunLoop::TimerId ManualRunLoop::addTimer(double seconds, bool repeating, Callback callback) {
  TimerId id = nextTimerId_++;
  Timer timer;
  timer.repeating = repeating;
  // The minimum keeps advance() finite: a repeating timer with period 0 would stay due at the same
  // instant forever.
  timer.period = repeating ? (seconds > kMinimumPeriod ? seconds : kMinimumPeriod) : 0;
  timer.start = now_ + (repeating ? timer.period : (seconds > 0 ? seconds : 0));
  timer.callback = std::make_shared<Callback>(std::move(callback));
  queue_.insert({timer.start, id});
  timers_.emplace(id, std::move(timer));
  return id;
}

void ManualRunLoop::cancelTimer(TimerId id) {
  auto found = timers_.find(id);
  if (found == timers_.end()) return;
  // The key is recomputed rather than stored. It matches because the firing count changes only in
  // fireTimer(), together with the queue entry.
  queue_.erase({found->second.due(), id});
  timers_.erase(found);
}

void ManualRunLoop::defer(Callback callback) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    work_.push_back(std::move(callback));
  }
  workArrived_.notify_all();
}

void ManualRunLoop::runOnMainAndWait(Callback callback) { deferAndWait(std::move(callback)); }

bool ManualRunLoop::isMainThread() const {
  return std::this_thread::get_id() == mainThread_;
}

double ManualRunLoop::now() const {
  return now_;
}

void ManualRunLoop::run() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = false;
  }
  for (;;) {
    runPending();
    std::unique_lock<std::mutex> lock(mutex_);
    workArrived_.wait(lock, [&] { return quit_ || !work_.empty(); });
    if (quit_) break;
  }
  // Work queued before quit() still runs, so that no waiting thread is left hanging.
  runPending();
}

void ManualRunLoop::quit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  workArrived_.notify_all();
}

void ManualRunLoop::watchReadable(int, std::function<bool()>) {
  // Not supported in virtual time; see the class comment.
}

bool ManualRunLoop::runPending() {
  bool ran = false;
  for (;;) {
    std::deque<Callback> batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Swapping the queue out lets callbacks run unlocked. What they defer lands in the next
      // batch, so a callback that always defers itself would keep this loop from ending.
      batch.swap(work_);
    }
    if (batch.empty()) return ran;
    ran = true;
    for (auto& callback : batch) callback();
  }
}

bool ManualRunLoop::waitForWork(double realSeconds) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    auto timeout = std::chrono::duration<double>(realSeconds > 0 ? realSeconds : 0);
    workArrived_.wait_for(lock, timeout, [&] { return !work_.empty(); });
  }
  return runPending();
}

void ManualRunLoop::advance(double seconds) {
  double target = now_ + (seconds > 0 ? seconds : 0);
  runPending();
  // The front is read afresh each round, since callbacks may add or cancel timers. With a 0.5
  // second repeating timer added at 0, advance(1.2) fires at 0.5 and 1.0 and leaves the clock at
  // 1.2.
  while (!queue_.empty() && queue_.begin()->first <= target) {
    auto [due, id] = *queue_.begin();
    if (due > now_) now_ = due;
    fireTimer(id);
    runPending();
  }
  now_ = target;
}

void ManualRunLoop::fireTimer(TimerId id) {
  auto found = timers_.find(id);
  Timer& timer = found->second;
  queue_.erase(queue_.begin());
  // Keep the callback alive even if it cancels its own timer.
  std::shared_ptr<Callback> callback = timer.callback;
  // Rescheduling comes before the call so that the callback can cancel its own timer. Due times
  // are multiplied out from the start, so rounding errors do not pile up.
  if (timer.repeating) {
    ++timer.firings;
    queue_.insert({timer.due(), id});
  } else {
    timers_.erase(found);
  }
  (*callback)();
}

std::optional<double> ManualRunLoop::nextTimerDue() const {
  if (queue_.empty()) return std::nullopt;
  return queue_.begin()->first;
}

std::optional<double> ManualRunLoop::timerDue(TimerId id) const {
  auto found = timers_.find(id);
  if (found == timers_.end()) return std::nullopt;
  return found->second.due();
}

}  // namespace tarvel::platform
