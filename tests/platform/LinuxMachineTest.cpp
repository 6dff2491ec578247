#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/common/LinuxMachine.h"

namespace tarvel::platform {
namespace {

// MemTotal of /proc/meminfo, in bytes: a second source for the same fact.
std::int64_t memTotalBytes() {
  std::ifstream meminfo("/proc/meminfo");
  for (std::string line; std::getline(meminfo, line);) {
    if (line.rfind("MemTotal:", 0) == 0) {
      std::istringstream fields(line.substr(9));
      std::int64_t kilobytes = 0;
      fields >> kilobytes;
      return kilobytes * 1024;
    }
  }
  return 0;
}

TEST(LinuxMachine, ReportsTheProcessorsOnlineAndThePhysicalMemory) {
  LinuxMachine machine;
  EXPECT_EQ(machine.processorCount(), sysconf(_SC_NPROCESSORS_ONLN));
  EXPECT_GE(machine.processorCount(), 1);
  std::int64_t total = memTotalBytes();
  ASSERT_GT(total, 0);
  // Both come from the kernel's total of usable memory; they differ by page rounding only.
  std::int64_t page = sysconf(_SC_PAGESIZE);
  EXPECT_GE(machine.physicalMemory(), total - page);
  EXPECT_LE(machine.physicalMemory(), total + page);
}

}  // namespace
}  // namespace tarvel::platform
