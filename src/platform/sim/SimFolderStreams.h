#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/FolderStream.h"
#include "platform/RunLoop.h"

namespace tarvel::platform {

// Folder streams of the simulated desktop: the driver reports changed items, and each
// live stream counts the folders of those items that lie in its watched folders.
class SimFolderStreams : public FolderStreams {
 public:
  class Stream;
  SimFolderStreams() = default;
  SimFolderStreams(const SimFolderStreams&) = delete;
  SimFolderStreams& operator=(const SimFolderStreams&) = delete;

  // The loop whose clock measures the latency; streams need one.
  void setRunLoop(RunLoop* loop) { loop_ = loop; }
  std::unique_ptr<FolderStream> createStream(const std::vector<std::string>& folders,
                                             double latencySeconds, Callback callback) override;

  // Items that changed: each one's folder is the text up to and including its last "/".
  void itemsChanged(const std::vector<std::string>& itemPaths);

 private:
  friend class Stream;
  RunLoop* loop_ = nullptr;
  std::vector<Stream*> streams_;
};

}  // namespace tarvel::platform
