#pragma once

#include <memory>
#include <string>

namespace tarvel::platform {

// Tells whether one file's content may have changed since the last question. It adds to a
// check of the file's attributes (it sees an edit that leaves the modification date as it
// was, for instance two writes within one tick of the file clock) and never stands in for
// it: edits through another hard link escape it.
class FileChangeMonitor {
 public:
  virtual ~FileChangeMonitor() = default;
  // True when the content may have changed (also whenever the monitor cannot be sure).
  virtual bool mayHaveChanged() = 0;
};

class FileChangeMonitors {
 public:
  virtual ~FileChangeMonitors() = default;
  // A monitor for the file at the path, a symbolic link followed to the file it names;
  // none when the platform cannot watch it.
  virtual std::unique_ptr<FileChangeMonitor> monitorFile(const std::string& path) = 0;
};

}  // namespace tarvel::platform
