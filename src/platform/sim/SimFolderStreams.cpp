/*
 * Passes reported item changes to the live folder streams. Each stream enters itself in the
 * owner's list when built and leaves it when destroyed, so the owner must outlive its streams. An
 * item's path is cut to its folder, and a folder that matches the stream's watched list goes on to
 * its change window, which was given the loop, the latency and the callback.
 */
#include "platform/sim/SimFolderStreams.h"

#include <algorithm>

#include "platform/common/FolderChangeWindow.h"

namespace tarvel::platform {

class SimFolderStreams::Stream : public FolderStream {
 public:
  Stream(SimFolderStreams& owner, const std::vector<std::string>& folders, double latency,
         Callback callback)
      : owner_(owner), window_(*owner.loop_, latency, std::move(callback)) {
    for (const auto& folder : folders) watched_.push_back(folderWithSlash(folder));
    owner_.streams_.push_back(this);
  }
  ~Stream() override {
    auto& streams = owner_.streams_;
    streams.erase(std::remove(streams.begin(), streams.end(), this), streams.end());
  }

  void itemChanged(const std::string& itemPath) {
    std::size_t slash = itemPath.rfind('/');
    if (slash == std::string::npos) return;
    // "/a/b/c.txt" gives "/a/b/"; the slash is kept. A path without any slash was dropped above.
    std::string folder = itemPath.substr(0, slash + 1);
    if (watchedFolderContaining(watched_, folder)) window_.folderChanged(folder);
  }

 private:
  SimFolderStreams& owner_;
  std::vector<std::string> watched_;
  FolderChangeWindow window_;
};

std::unique_ptr<FolderStream> SimFolderStreams::createStream(
    const std::vector<std::string>& folders, double latencySeconds, Callback callback) {
  // The Stream constructor dereferences the loop, so setRunLoop must come first.
  if (!loop_) return nullptr;
  return std::make_unique<Stream>(*this, folders, latencySeconds, std::move(callback));
}

void SimFolderStreams::itemsChanged(const std::vector<std::string>& itemPaths) {
  std::vector<Stream*> streams = streams_;
  for (const auto& path : itemPaths)
    for (Stream* stream : streams) stream->itemChanged(path);
}

}  // namespace tarvel::platform
