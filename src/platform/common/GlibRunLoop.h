#pragma once

#include <glib.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/RunLoop.h"

namespace tarvel::platform {

// The run loop of every real run, on a GLib main context. Timers are GLib sources with
// a microsecond ready time, so they fire on time without polling; a loop with nothing to
// do sleeps in poll() with no periodic wake-up. Destroying the loop removes its timers and
// fd watches; deferred calls still queued run if the context is iterated again.
class GlibRunLoop : public RunLoop {
 public:
  // Runs on `context` (the process's default main context when null). The constructing
  // thread is the main thread.
  explicit GlibRunLoop(GMainContext* context = nullptr);
  ~GlibRunLoop() override;
  GlibRunLoop(const GlibRunLoop&) = delete;
  GlibRunLoop& operator=(const GlibRunLoop&) = delete;

  TimerId addTimer(double seconds, bool repeating, Callback callback) override;
  void cancelTimer(TimerId id) override;
  void defer(Callback callback) override;
  void runOnMainAndWait(Callback callback) override;
  bool isMainThread() const override;
  // Seconds since the loop was created, on the monotonic clock.
  double now() const override;
  void run() override;
  void quit() override;
  void watchReadable(int fd, std::function<bool()> callback) override;

  GMainContext* context() const { return context_; }

  // While held (the calls nest), timers and deferred calls that come due wait and run once
  // the last hold is released: a synchronous wait that iterates the context for a
  // library's answer lets the library's sources run, but none of the host's. Main thread.
  void holdCallbacks() { ++held_; }
  void releaseCallbacks();

 private:
  struct TimerSource;
  static gboolean dispatchTimer(GSource* source, GSourceFunc, gpointer);
  static void finalizeTimer(GSource* source);
  static GSourceFuncs timerFuncs_;

  GMainContext* context_;
  GMainLoop* loop_;
  std::thread::id mainThread_;
  std::int64_t startMicros_;

  std::mutex timersMutex_;
  TimerId nextTimerId_ = 1;
  std::map<TimerId, GSource*> timers_;  // each holds a reference
  std::vector<GSource*> watches_;       // each holds a reference
  int held_ = 0;
  std::vector<TimerId> heldTimers_;
  std::vector<Callback> heldCalls_;
};

}  // namespace tarvel::platform
