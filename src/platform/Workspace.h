#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvel::platform {

// A running application as the workspace reports it. Absent facts stay empty.
struct RunningApplication {
  std::optional<std::string> localizedName;
  std::optional<std::string> bundleIdentifier;
  std::int32_t processIdentifier = -1;
  std::optional<std::string> bundlePath;  // the application bundle (or desktop entry) path
  bool active = false;

  bool operator==(const RunningApplication&) const = default;
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  // Every running application, in the workspace's order.
  virtual std::vector<RunningApplication> runningApplications() const = 0;
  // This process as a running application.
  virtual RunningApplication currentApplication() const = 0;
};

// Facts about the machine.
class Machine {
 public:
  virtual ~Machine() = default;
  virtual std::int64_t processorCount() const = 0;
  virtual std::int64_t physicalMemory() const = 0;  // bytes
};

}  // namespace tarvel::platform
