/*
 * Forks a dbus-daemon, points DBUS_SYSTEM_BUS_ADDRESS at it and runs dbusmock children there, so
 * `--system` clients started afterwards reach this bus. start() must therefore come before
 * startMock() and emitSleep(). A mock counts as ready once the bus reports an owner for its name.
 */
#include "app/desktop/PrivateSystemBus.h"

#include <signal.h>

#include <cstdlib>
#include <sstream>

namespace tarvel::test {

namespace {
// GetNameOwner answers with an error while nobody owns the name, which makes gdbus exit nonzero,
// so the status alone tells.
bool owned(const std::string& name) {
  return PrivateSystemBus::run({"gdbus", "call", "--system", "-d", "org.freedesktop.DBus", "-o",
                                "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.GetNameOwner",
                                name}) == 0;
}
}  // namespace

PrivateSystemBus::~PrivateSystemBus() {
  // The mocks go first, while the bus they are connected to still runs.
  mocks_.clear();
  // The guard matters: kill(-1) would signal every process this user may signal.
  if (busPid_ > 0) ::kill(busPid_, SIGTERM);
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

int PrivateSystemBus::run(const std::vector<std::string>& argv) {
  int status = 0;
  output(argv, &status);
  return status;
}

std::string PrivateSystemBus::start(const std::filesystem::path& logFile, bool& skip) {
  skip = run({"/usr/bin/python3", "-c", "import dbusmock"}) != 0;
  if (skip) return "python3-dbusmock missing";
  std::string bus =
      output({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"});
  // The daemon prints its address on one line and its pid on the next.
  std::istringstream lines(bus);
  std::string address, pid;
  std::getline(lines, address);
  std::getline(lines, pid);
  if (address.empty() || pid.empty()) return "no private bus: " + bus;
  // Kept before the mock starts, so the destructor ends the daemon even when logind's mock fails.
  busPid_ = std::stoi(pid);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  mocks_.push_back(
      std::make_unique<ChildProgram>(std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock",
                                                              "--system", "--template", "logind"},
                                     logFile));
  if (!eventually([] { return owned("org.freedesktop.login1"); }))
    return "logind's mock never took its name";
  return "";
}

std::string PrivateSystemBus::startMock(const std::string& name, const std::string& path,
                                        const std::filesystem::path& logFile) {
  mocks_.push_back(std::make_unique<ChildProgram>(
      std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--system", name, path, name},
      logFile));
  return eventually([&] { return owned(name); }) ? "" : name + "'s mock never took its name";
}

int PrivateSystemBus::emitSleep(bool going) {
  return run({"gdbus", "call", "--system", "-d", "org.freedesktop.login1", "-o",
              "/org/freedesktop/login1", "-m", "org.freedesktop.DBus.Mock.EmitSignal",
              "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
              going ? "[<true>]" : "[<false>]"});
}

}  // namespace tarvel::test
