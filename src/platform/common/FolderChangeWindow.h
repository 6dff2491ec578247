#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/RunLoop.h"

namespace tarvel::platform {

// Collects changed folders for one latency after the first change and then delivers them
// at once, each once, in the order of their first change. Changes during a window join it;
// a change after the delivery opens the next window. Main thread only.
class FolderChangeWindow {
 public:
  using Deliver = std::function<void(const std::vector<std::string>& folders)>;
  FolderChangeWindow(RunLoop& loop, double latencySeconds, Deliver deliver);
  ~FolderChangeWindow();
  FolderChangeWindow(const FolderChangeWindow&) = delete;
  FolderChangeWindow& operator=(const FolderChangeWindow&) = delete;

  void folderChanged(const std::string& folder);
  bool windowOpen() const { return timer_ != 0; }

 private:
  void deliver();

  RunLoop& loop_;
  double latency_;
  Deliver deliver_;
  RunLoop::TimerId timer_ = 0;
  std::vector<std::string> folders_;
  std::set<std::string> seen_;
};

// Folder paths as a stream reports them: the path with exactly one "/" at its end.
std::string folderWithSlash(const std::string& folder);

// The watched folder that the folder (written with its final "/") lies in or is, compared
// by whole path components; null when it lies in none of them.
const std::string* watchedFolderContaining(const std::vector<std::string>& watchedWithSlash,
                                           const std::string& folderWithSlash);

}  // namespace tarvel::platform
