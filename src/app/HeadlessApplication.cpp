#include "app/HeadlessApplication.h"

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <memory>

#include "app/HeadlessDriver.h"
#include "app/ProgramPath.h"
#include "app/SimulatedPlatform.h"
#include "commands/external/ExternalCommandRunner.h"
#include "core/Bundle.h"
#include "core/KestraneAppDelegate.h"
#include "platform/common/GlibRunLoop.h"
#include "platform/common/InotifyFileChangeMonitors.h"
#include "platform/common/PlistUserDefaults.h"
#include "platform/common/StderrSystemLog.h"
#include "platform/sim/ManualRunLoop.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimLoginItems.h"
#include "platform/sim/SimStatusBar.h"
#include "script/LuaScriptEngine.h"

namespace tarvel {

namespace {

// Feeds standard input to the driver line by line from the GLib loop.
class StandardInputReader {
 public:
  explicit StandardInputReader(HeadlessDriver& driver) : driver_(driver) {}
  bool readAvailable() {
    char chunk[65536];
    ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
      if (!buffer_.empty()) driver_.submitLine(buffer_);
      buffer_.clear();
      driver_.endOfInput();
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = buffer_.find('\n', start)) != std::string::npos; start = end + 1)
      driver_.submitLine(buffer_.substr(start, end - start));
    buffer_.erase(0, start);
    return !driver_.finished();
  }

 private:
  HeadlessDriver& driver_;
  std::string buffer_;
};

gboolean quitOnSignal(gpointer data) {
  static_cast<KestraneAppDelegate*>(data)->quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace

int runHeadless(const std::string& bundlePath, bool virtualTime, const AppletRun& run) {
  BundleFacts facts = loadBundleFacts(bundlePath);
  SimulatedPlatform simulated;
  platform::SimDesktop& desktop = simulated.desktop;
  desktop.setCurrentApplication(applicationOfBundle(facts, static_cast<int>(::getpid())));

  std::unique_ptr<platform::ManualRunLoop> manualLoop;
  std::unique_ptr<platform::GlibRunLoop> glibLoop;
  platform::RunLoop* loop = nullptr;
  if (virtualTime) {
    manualLoop = std::make_unique<platform::ManualRunLoop>();
    loop = manualLoop.get();
  } else {
    glibLoop = std::make_unique<platform::GlibRunLoop>();
    loop = glibLoop.get();
  }

  ProtocolOutput output;
  platform::StderrSystemLog systemLog;
  systemLog.setListener([&output](const std::string& message) {
    output.writeLine(Json{{"log", message}});
  });
  platform::PlistUserDefaults defaults(bundleIdentifierOf(facts));

  PlatformServices services = simulated.services(*loop, systemLog, defaults);
  services.programPath = currentProgramPath();
  HeadlessDriver* driverPointer = nullptr;
  services.terminateApplication = [&driverPointer] {
    if (driverPointer) driverPointer->applicationTerminated();
  };

  KestraneAppDelegate delegate(services, facts.bundlePath, [](ScriptHost host) {
    return makeLuaScriptEngine(std::move(host));
  });
  HeadlessDriver driver(delegate, desktop, simulated.statusBar, *loop, manualLoop.get(), output);
  driverPointer = &driver;
  driver.setSimulatedNotifications(simulated.notifications);
  driver.setAccessibility(&simulated.accessibility);
  driver.setWebViews(simulated.webViews);
  driver.setSimulatedNotices(simulated.notices);
  driver.setInputDevices(&simulated.hotKeys, &simulated.inputSynthesis);
  simulated.inputSynthesis.setSleeps(!virtualTime);

  delegate.awakeFromNib();
  // Standard input is the driver's: a program the applet starts must not read commands.
  delegate.externalCommands().setNullStandardInput(true);
  driver.launch([&delegate] { delegate.applicationDidFinishLaunching(); });
  applicationLaunched(delegate, run);
  BusDetachAtEnd detachAtEnd{run};

  if (virtualTime) {
    std::string line;
    while (!driver.finished() && std::getline(std::cin, line)) {
      driver.submitLine(line);
      manualLoop->runPending();
    }
    if (!driver.finished()) driver.endOfInput();
    return 0;
  }

  if (driver.finished()) return 0;
  StandardInputReader reader(driver);
  loop->watchReadable(STDIN_FILENO, [&reader] { return reader.readAvailable(); });
  guint sigint = g_unix_signal_add(SIGINT, quitOnSignal, &delegate);
  guint sigterm = g_unix_signal_add(SIGTERM, quitOnSignal, &delegate);
  if (!driver.finished()) loop->run();
  g_source_remove(sigint);
  g_source_remove(sigterm);
  return 0;
}

}  // namespace tarvel
