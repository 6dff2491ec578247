#pragma once

#include "platform/FileChangeMonitor.h"

namespace tarvel::platform {

// File change monitors over inotify: the file's folder is watched, and any event naming
// the file (written, touched, created, removed, renamed), an event on the folder itself
// or a lost event counts as a possible change.
class InotifyFileChangeMonitors : public FileChangeMonitors {
 public:
  std::unique_ptr<FileChangeMonitor> monitorFile(const std::string& path) override;
};

}  // namespace tarvel::platform
