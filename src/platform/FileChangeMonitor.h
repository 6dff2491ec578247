#pragma once

#include <memory>
#include <string>

namespace tarvel::platform {

// Tells whether one file may have changed since the last question, so that a caller who
// must notice every change need not read the file's attributes when it surely has not.
class FileChangeMonitor {
 public:
  virtual ~FileChangeMonitor() = default;
  // True when the file may have changed (also whenever the monitor cannot be sure).
  virtual bool mayHaveChanged() = 0;
};

class FileChangeMonitors {
 public:
  virtual ~FileChangeMonitors() = default;
  // A monitor for the file at the path; none when the platform cannot watch it.
  virtual std::unique_ptr<FileChangeMonitor> monitorFile(const std::string& path) = 0;
};

}  // namespace tarvel::platform
