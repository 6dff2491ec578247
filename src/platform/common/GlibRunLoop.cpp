/*
 * Turns timers, deferred calls and fd watches into GLib sources on one main context, whose
 * iteration then runs their callbacks. A timer goes from addTimer through dispatchTimer to
 * finalizeTimer, which frees its callback once the last reference is dropped. The timer map and
 * the watch list own references to their sources and are guarded by timersMutex_. While held_ is
 * above zero, timers and deferred calls that come due are parked in heldTimers_ and heldCalls_,
 * which have no lock, until releaseCallbacks hands them back to the context.
 */
#include "platform/common/GlibRunLoop.h"

#include <glib-unix.h>

#include <condition_variable>
#include <utility>

namespace tarvel::platform {

namespace {

// Shortest period of a repeating timer; a period of 0 or less fires this often.
constexpr std::int64_t kMinimumPeriodMicros = 100;

// Delays beyond this (about 30 years) are treated as this, so the microsecond count stays
// in range.
constexpr double kLongestDelaySeconds = 1e9;

// Rounds to the nearest microsecond: 0.0015 s becomes 1500. The negated test sends NaN to 0 along
// with zero and negative values.
std::int64_t toMicros(double seconds) {
  if (!(seconds > 0)) return 0;
  if (seconds > kLongestDelaySeconds) seconds = kLongestDelaySeconds;
  return static_cast<std::int64_t>(seconds * 1e6 + 0.5);
}

gboolean runCallbackOnce(gpointer data) {
  (*static_cast<RunLoop::Callback*>(data))();
  return G_SOURCE_REMOVE;
}

// GLib calls this when the source lets go of its callback, so a deferred call that never ran is
// freed too.
void deleteCallback(gpointer data) {
  delete static_cast<RunLoop::Callback*>(data);
}

gboolean runReadableCallback(gint, GIOCondition, gpointer data) {
  return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void deleteReadableCallback(gpointer data) {
  delete static_cast<std::function<bool()>*>(data);
}

}  // namespace

// GLib allocates this as a zeroed block of sizeof(TimerSource) and runs no constructor, so the
// members must stay plain types. The GSource must come first, because the same pointer is cast
// between the two types.
struct GlibRunLoop::TimerSource {
  GSource base;
  GlibRunLoop* loop;
  TimerId id;
  bool repeating;
  std::int64_t period;  // microseconds
  Callback* callback;
};

// With no prepare or check function, a timer becomes due by its ready time alone.
GSourceFuncs GlibRunLoop::timerFuncs_ = {
    nullptr, nullptr, &GlibRunLoop::dispatchTimer, &GlibRunLoop::finalizeTimer, nullptr, nullptr};

GlibRunLoop::GlibRunLoop(GMainContext* context)
    : context_(g_main_context_ref(context ? context : g_main_context_default())),
      loop_(g_main_loop_new(context_, FALSE)),
      mainThread_(std::this_thread::get_id()),
      startMicros_(g_get_monotonic_time()) {}

GlibRunLoop::~GlibRunLoop() {
  std::map<TimerId, GSource*> timers;
  std::vector<GSource*> watches;
  {
    // The containers are emptied under the lock but the sources are dropped outside it: freeing a
    // callback destroys what it captured, and a destructor there that called cancelTimer would
    // lock the same mutex twice.
    std::lock_guard<std::mutex> lock(timersMutex_);
    timers.swap(timers_);
    watches.swap(watches_);
  }
  for (auto& [id, source] : timers) {
    g_source_destroy(source);
    g_source_unref(source);
  }
  for (GSource* source : watches) {
    g_source_destroy(source);
    g_source_unref(source);
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

RunLoop::TimerId GlibRunLoop::addTimer(double seconds, bool repeating, Callback callback) {
  GSource* source = g_source_new(&timerFuncs_, sizeof(TimerSource));
  auto* timer = reinterpret_cast<TimerSource*>(source);
  timer->loop = this;
  timer->repeating = repeating;
  std::int64_t delay = toMicros(seconds);
  timer->period = repeating && delay < kMinimumPeriodMicros ? kMinimumPeriodMicros : delay;
  timer->callback = new Callback(std::move(callback));
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_ready_time(source, g_get_monotonic_time() + (repeating ? timer->period : delay));
  {
    std::lock_guard<std::mutex> lock(timersMutex_);
    // Ids start at 1, which leaves 0 free to mean "no timer", as FolderChangeWindow uses it.
    timer->id = nextTimerId_++;
    timers_[timer->id] = source;  // the map keeps the creation reference
  }
  g_source_attach(source, context_);
  return timer->id;
}

void GlibRunLoop::cancelTimer(TimerId id) {
  GSource* source = nullptr;
  {
    std::lock_guard<std::mutex> lock(timersMutex_);
    auto found = timers_.find(id);
    if (found == timers_.end()) return;
    source = found->second;
    timers_.erase(found);
  }
  // GLib holds its own reference while the timer's callback runs, so this is safe from
  // inside that callback.
  g_source_destroy(source);
  g_source_unref(source);
}

gboolean GlibRunLoop::dispatchTimer(GSource* source, GSourceFunc, gpointer) {
  auto* timer = reinterpret_cast<TimerSource*>(source);
  // A ready time of -1 disarms the source without destroying it, so it does not spin the loop
  // during the hold; releaseCallbacks arms it again by its id.
  if (timer->loop->held_ > 0) {
    g_source_set_ready_time(source, -1);
    timer->loop->heldTimers_.push_back(timer->id);
    return G_SOURCE_CONTINUE;
  }
  if (timer->repeating) {
    // Reschedule from the due time so that the period does not drift.
    std::int64_t due = g_source_get_ready_time(source) + timer->period;
    std::int64_t now = g_get_monotonic_time();
    // With a 100 ms period and a due time of 1000 ms, a dispatch at 1030 sets the next one for
    // 1100. A dispatch at 1250 finds 1100 already past, so the timer fires again at once and
    // counts on from 1250 instead of making up each missed period.
    g_source_set_ready_time(source, due > now ? due : now);
    (*timer->callback)();
    return G_SOURCE_CONTINUE;
  }
  g_source_set_ready_time(source, -1);
  TimerId id = timer->id;
  GlibRunLoop* loop = timer->loop;
  (*timer->callback)();
  loop->cancelTimer(id);  // drops the map's reference; harmless if the callback did so
  return G_SOURCE_REMOVE;
}

// Runs when the last reference goes, not at g_source_destroy, so a callback that cancels its own
// timer is not deleted while it is still executing.
void GlibRunLoop::finalizeTimer(GSource* source) {
  auto* timer = reinterpret_cast<TimerSource*>(source);
  delete timer->callback;
  timer->callback = nullptr;
}

void GlibRunLoop::releaseCallbacks() {
  // Only the outermost release goes on; a release without a hold is ignored.
  if (held_ == 0 || --held_ > 0) return;
  std::vector<TimerId> timers;
  timers.swap(heldTimers_);
  std::vector<Callback> calls;
  calls.swap(heldCalls_);
  {
    std::lock_guard<std::mutex> lock(timersMutex_);
    // Timers are looked up by id because one may have been cancelled during the hold. A ready time
    // of 0 lies in the past, so the timer is due at the next iteration.
    for (TimerId id : timers)
      if (auto found = timers_.find(id); found != timers_.end())
        g_source_set_ready_time(found->second, 0);
  }
  // Parked calls are queued again in their order rather than called here, so none of them runs
  // inside the code that releases the hold.
  for (auto& call : calls) defer(std::move(call));
}

void GlibRunLoop::defer(Callback callback) {
  GSource* source = g_idle_source_new();
  // An idle source has a lower priority by default; at the timers' priority a busy loop cannot
  // keep postponing deferred calls.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // The hold is tested when the call comes due, not when it is queued, so a call deferred before a
  // hold began waits as well.
  Callback held = [this, callback = std::move(callback)]() mutable {
    if (held_ > 0)
      heldCalls_.push_back(std::move(callback));
    else
      callback();
  };
  g_source_set_callback(source, runCallbackOnce, new Callback(std::move(held)), deleteCallback);
  g_source_attach(source, context_);  // thread-safe; wakes the context up
  g_source_unref(source);
}

void GlibRunLoop::runOnMainAndWait(Callback callback) {
  deferAndWait(std::move(callback));
}

bool GlibRunLoop::isMainThread() const {
  return std::this_thread::get_id() == mainThread_;
}

double GlibRunLoop::now() const {
  return static_cast<double>(g_get_monotonic_time() - startMicros_) / 1e6;
}

void GlibRunLoop::run() {
  g_main_loop_run(loop_);
}

void GlibRunLoop::quit() {
  g_main_loop_quit(loop_);
}

// Hang-up and error conditions also wake the callback, so it can notice a closed peer. It keeps
// being called until it returns false.
void GlibRunLoop::watchReadable(int fd, std::function<bool()> callback) {
  GSource* source =
      g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
  g_source_set_callback(source, G_SOURCE_FUNC(runReadableCallback),
                        new std::function<bool()>(std::move(callback)), deleteReadableCallback);
  g_source_attach(source, context_);
  std::lock_guard<std::mutex> lock(timersMutex_);
  // Drop the watches that have ended, so the list does not grow with every watch.
  std::erase_if(watches_, [](GSource* watch) {
    // A watch whose callback returned false is destroyed but stays allocated through the list's
    // reference, which makes this test valid and the unref necessary.
    if (!g_source_is_destroyed(watch)) return false;
    g_source_unref(watch);
    return true;
  });
  watches_.push_back(source);  // keeps the creation reference
}

}  // namespace tarvel::platform
