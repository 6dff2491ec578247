/*
 * Carries quit requests to the run loop through a non-blocking pipe: the signal handler and
 * request() write a byte, and the watched read end makes take() drain the pipe before the quit
 * callback runs. The write end and the signal count are globals because a signal handler receives
 * no object. The handlers are installed after the pipe exists and restored before it is closed.
 */
#include "app/QuitRequests.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "script/ScriptStop.h"

namespace tarvel {

namespace {

volatile std::sig_atomic_t signalsReceived = 0;
int wakeEnd = -1;
struct sigaction previousTerm {
}, previousInt{};

void wake() {
  // The handler may interrupt code that is about to read errno, which write() can change.
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a request.
  [[maybe_unused]] ssize_t ignored = ::write(wakeEnd, &byte, 1);
  errno = saved;
}

void onQuitSignal(int signal) {
  if (signalsReceived > 0) {
    // The second signal: the default action, now (delivered once this handler returns).
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  signalsReceived = 1;
  requestScriptStop();
  wake();
}

}  // namespace

QuitRequests::QuitRequests() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readEnd_ = ends[0];
  wakeEnd = ends[1];
  signalsReceived = 0;
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &previousTerm);
  ::sigaction(SIGINT, &action, &previousInt);
}

QuitRequests::~QuitRequests() {
  if (readEnd_ < 0) return;
  ::sigaction(SIGTERM, &previousTerm, nullptr);
  ::sigaction(SIGINT, &previousInt, nullptr);
  ::close(readEnd_);
  ::close(wakeEnd);
  wakeEnd = -1;
}

void QuitRequests::watch(platform::RunLoop& loop, std::function<void()> quit) {
  if (readEnd_ < 0) return;
  loop.watchReadable(readEnd_, [this, quit = std::move(quit)] {
    if (take()) quit();
    return true;
  });
}

bool QuitRequests::take() {
  char bytes[64];
  // Several waiting bytes count as one request.
  bool any = false;
  while (::read(readEnd_, bytes, sizeof bytes) > 0) any = true;
  return any;
}

void QuitRequests::request() {
  if (wakeEnd >= 0) wake();
}

}  // namespace tarvel
