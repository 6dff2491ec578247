#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tarvel::platform {

// The main run loop: timers, deferred calls and hand-over from other threads. Every
// callback runs on the main thread.
class RunLoop {
 public:
  using TimerId = std::uint64_t;
  using Callback = std::function<void()>;

  virtual ~RunLoop() = default;

  // A timer firing after `seconds` (and then every `seconds` when repeating). Returns a
  // non-zero id. A repeating timer with a period of 0 or less fires as often as the loop
  // allows, as the platform's does; callers avoid that.
  virtual TimerId addTimer(double seconds, bool repeating, Callback callback) = 0;
  // Cancels a pending timer; unknown or finished ids are ignored. Safe from inside the
  // timer's own callback.
  virtual void cancelTimer(TimerId id) = 0;
  // Runs the callback on the main thread after the current work; callable from any thread.
  virtual void defer(Callback callback) = 0;
  // From another thread: runs the callback on the main thread and waits until it has
  // finished. On the main thread: runs it at once.
  virtual void runOnMainAndWait(Callback callback) = 0;
  virtual bool isMainThread() const = 0;

  // Seconds on the loop's clock (monotonic; virtual in tests).
  virtual double now() const = 0;

  // Runs until quit() is called.
  virtual void run() = 0;
  virtual void quit() = 0;

  // Calls the callback on the main thread whenever the file descriptor can be read (or
  // has hung up); the watch ends when the callback returns false.
  virtual void watchReadable(int fd, std::function<bool()> callback) = 0;

 protected:
  // runOnMainAndWait for loops whose defer() is safe from any thread: on the main thread
  // the callback runs at once, from another it is deferred and waited for.
  void deferAndWait(Callback callback) {
    if (isMainThread()) {
      callback();
      return;
    }
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    defer([&] {
      callback();
      std::lock_guard<std::mutex> lock(doneMutex);
      done = true;
      doneChanged.notify_all();
    });
    std::unique_lock<std::mutex> lock(doneMutex);
    doneChanged.wait(lock, [&] { return done; });
  }
};

}  // namespace tarvel::platform
