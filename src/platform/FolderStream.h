#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvel::platform {

// A watch on folder trees: changes below the watched folders are collected for a latency
// after the first one and then delivered at once as the folders that changed, each once,
// in the order of their first change, written as the watched path was given plus the
// subfolder, ending in "/". Only changes after the stream was created count. Destroying
// the stream ends the watch and drops what it had not delivered.
class FolderStream {
 public:
  virtual ~FolderStream() = default;
};

class FolderStreams {
 public:
  using Callback = std::function<void(const std::vector<std::string>& eventPaths)>;
  virtual ~FolderStreams() = default;
  // A stream over these folders, delivering on the main thread; none when the platform
  // cannot watch at all.
  virtual std::unique_ptr<FolderStream> createStream(const std::vector<std::string>& folders,
                                                     double latencySeconds, Callback callback) = 0;
};

}  // namespace tarvel::platform
