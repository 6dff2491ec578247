#pragma once

#include <functional>

namespace tarvel::platform {

// What a synchronous wait needs of the host's run loop: holding its timers and deferred
// calls back while the wait iterates the main context, and letting them go afterwards.
struct CallbackHold {
  std::function<void()> hold;
  std::function<void()> release;
};

// Waits for an asynchronous answer of a GLib library by iterating the default main
// context, with the host's own timers and deferred calls held back, so that a handler
// still runs to its end before the next event is taken. True when `done` became true
// within the time.
bool waitOnMainContext(const CallbackHold& hold, const std::function<bool()>& done, double seconds);

}  // namespace tarvel::platform
