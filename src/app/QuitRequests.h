#pragma once

#include <functional>

#include "platform/RunLoop.h"

namespace tarvel {

// The ways the system asks a running applet to quit from outside its main loop: SIGTERM
// and SIGINT, and requests from other threads (the headless output closing). The first
// signal stops the script code that runs (a stuck handler included) and wakes the loop,
// which then runs the quit; a second signal ends the process at once, as the signal does
// by default. One object per process.
class QuitRequests {
 public:
  QuitRequests();
  ~QuitRequests();
  QuitRequests(const QuitRequests&) = delete;
  QuitRequests& operator=(const QuitRequests&) = delete;

  // Calls `quit` on the loop's thread at the first request (and at any later one that
  // comes while the loop runs).
  void watch(platform::RunLoop& loop, std::function<void()> quit);
  // Readable while a request waits; take() empties it and tells whether one came.
  int descriptor() const { return readEnd_; }
  bool take();
  // From any thread.
  void request();

 private:
  int readEnd_ = -1;
};

}  // namespace tarvel
