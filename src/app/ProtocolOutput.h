#pragma once

#include <cstdio>
#include <mutex>

#include "app/JsonValues.h"

namespace tarvel {

// Writes the headless protocol's JSON lines to standard output, one whole line at a time
// (log lines may come from worker threads).
class ProtocolOutput {
 public:
  explicit ProtocolOutput(std::FILE* stream = stdout) : stream_(stream) {}
  void writeLine(const Json& line);

 private:
  std::FILE* stream_;
  std::mutex mutex_;
};

}  // namespace tarvel
