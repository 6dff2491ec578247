#pragma once

#include "platform/FileChangeMonitor.h"

namespace tarvel::platform {

// File change monitors over inotify: the folder of the file (of a symbolic link's target)
// is watched, and any event naming the file (written, created, removed, renamed), an event
// on the folder itself or a lost event counts as a possible change. A new mode or owner
// alone does not.
class InotifyFileChangeMonitors : public FileChangeMonitors {
 public:
  std::unique_ptr<FileChangeMonitor> monitorFile(const std::string& path) override;
};

}  // namespace tarvel::platform
