#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop/DesktopProcesses.h"

namespace tarvel::test {

// A private bus standing in for the system bus (DBUS_SYSTEM_BUS_ADDRESS names it while it
// runs), with python-dbusmock's logind on it, run by Debian's own Python, where the
// package installs it.
class PrivateSystemBus {
 public:
  ~PrivateSystemBus();
  // Empty when the bus and logind's mock run; else why not. `skip` tells a missing
  // python3-dbusmock from a failure.
  std::string start(const std::filesystem::path& logFile, bool& skip);
  // Starts another mock owning `name` on the bus (for a name taken later).
  std::string startMock(const std::string& name, const std::string& path,
                        const std::filesystem::path& logFile);
  // logind's PrepareForSleep, emitted by the mock that owns its name.
  static int emitSleep(bool going);
  // Runs a program to its end; its exit status.
  static int run(const std::vector<std::string>& argv);

 private:
  std::vector<std::unique_ptr<ChildProgram>> mocks_;
  int busPid_ = -1;
};

}  // namespace tarvel::test
