/*
 * Asks sysconf for the machine's figures, falling back to one processor, or to 0 bytes of memory,
 * when it gives no positive answer.
 */
#include "platform/common/LinuxMachine.h"

#include <unistd.h>

namespace tarvel::platform {

std::int64_t LinuxMachine::processorCount() const {
  long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  return processors > 0 ? processors : 1;
}

std::int64_t LinuxMachine::physicalMemory() const {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::int64_t>(pages) * static_cast<std::int64_t>(pageSize);
}

}  // namespace tarvel::platform
