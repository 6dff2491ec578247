#pragma once

#include "platform/Workspace.h"

namespace tarvel::platform {

// Facts about this machine from sysconf: the processors online and the physical memory.
class LinuxMachine : public Machine {
 public:
  std::int64_t processorCount() const override;
  std::int64_t physicalMemory() const override;
};

}  // namespace tarvel::platform
