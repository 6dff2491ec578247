#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/FolderStream.h"
#include "platform/RunLoop.h"

namespace tarvel::platform {

// The kernel calls a stream makes (on the main thread and its worker); tests stand in
// for them where a kernel limit cannot be reached for one test alone.
struct InotifyKernelCalls {
  std::function<int(int fd, const char* path, std::uint32_t mask)> addWatch = ::inotify_add_watch;
  std::function<ssize_t(int fd, void* buffer, std::size_t size)> read = ::read;
};

// Folder streams over inotify: a watch on every folder below each watched one (symbolic
// links are not followed), new folders watched and scanned as they appear. The kernel's
// queue is drained on a worker thread, so a long handler cannot make it overflow; the
// changed folders go to the main thread in batches and are collected there for the
// latency. A lost-events report counts as a change of every watched folder, and the trees
// are scanned again for folders made meanwhile. Folders that are missing, vanish or are
// past the system's watch limit are left unwatched.
class InotifyFolderStreams : public FolderStreams {
 public:
  explicit InotifyFolderStreams(RunLoop& loop, InotifyKernelCalls calls = {})
      : loop_(loop), calls_(std::move(calls)) {}
  std::unique_ptr<FolderStream> createStream(const std::vector<std::string>& folders,
                                             double latencySeconds, Callback callback) override;

 private:
  RunLoop& loop_;
  InotifyKernelCalls calls_;
};

}  // namespace tarvel::platform
