#pragma once

#include <memory>

#include "platform/FolderStream.h"
#include "platform/RunLoop.h"

namespace tarvel::platform {

// Folder streams over inotify: a watch on every folder below each watched one (symbolic
// links are not followed), new folders watched and scanned as they appear. The kernel's
// queue is drained on a worker thread, so a long handler cannot make it overflow; the
// changed folders go to the main thread in batches and are collected there for the
// latency. A lost-events report counts as a change of every watched folder. Folders that
// are missing, vanish or are past the system's watch limit are left unwatched.
class InotifyFolderStreams : public FolderStreams {
 public:
  explicit InotifyFolderStreams(RunLoop& loop) : loop_(loop) {}
  std::unique_ptr<FolderStream> createStream(const std::vector<std::string>& folders,
                                             double latencySeconds, Callback callback) override;

 private:
  RunLoop& loop_;
};

}  // namespace tarvel::platform
