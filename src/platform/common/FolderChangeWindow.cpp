#include "platform/common/FolderChangeWindow.h"

namespace tarvel::platform {

FolderChangeWindow::FolderChangeWindow(RunLoop& loop, double latencySeconds, Deliver deliver)
    : loop_(loop), latency_(latencySeconds), deliver_(std::move(deliver)) {}

FolderChangeWindow::~FolderChangeWindow() {
  if (timer_) loop_.cancelTimer(timer_);
}

void FolderChangeWindow::folderChanged(const std::string& folder) {
  if (!seen_.insert(folder).second) return;
  folders_.push_back(folder);
  if (!timer_) timer_ = loop_.addTimer(latency_, false, [this] { deliver(); });
}

void FolderChangeWindow::deliver() {
  timer_ = 0;
  std::vector<std::string> folders = std::move(folders_);
  folders_.clear();
  seen_.clear();
  // The handler may replace the stream, and with it this window: the call runs on a copy
  // and nothing of this object is touched after it.
  Deliver deliver = deliver_;
  if (!folders.empty()) deliver(folders);
}

std::string folderWithSlash(const std::string& folder) {
  std::string out = folder;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

const std::string* watchedFolderContaining(const std::vector<std::string>& watchedWithSlash,
                                           const std::string& folder) {
  for (const auto& watched : watchedWithSlash)
    if (folder.compare(0, watched.size(), watched) == 0) return &watched;
  return nullptr;
}

}  // namespace tarvel::platform
