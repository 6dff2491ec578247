#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>

#include "app/JsonValues.h"

namespace tarvel {

// Writes the headless protocol's JSON lines to standard output, one whole line at a time
// (log lines may come from worker threads). Once the reader has gone (a write fails:
// SIGPIPE is ignored, so that is EPIPE), nothing more is written and the listener hears of
// it once, on the writing thread.
class ProtocolOutput {
 public:
  explicit ProtocolOutput(std::FILE* stream = stdout) : stream_(stream) {}
  void writeLine(const Json& line);
  void setClosedListener(std::function<void()> listener) { closedListener_ = std::move(listener); }
  bool closed() const { return closed_.load(); }

 private:
  std::FILE* stream_;
  std::mutex mutex_;
  std::atomic<bool> closed_{false};
  std::function<void()> closedListener_;
};

}  // namespace tarvel
