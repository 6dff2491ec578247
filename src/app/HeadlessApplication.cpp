/*
 * Runs an applet against simulated services, with commands read line by line from standard input
 * and log lines written as JSON to the protocol output. In real time a GLib loop watches the input
 * and the quit requests; in virtual time the loop is a manual one, so driveInVirtualTime polls
 * both itself and runs pending work after each line. Both ways start alike: the delegate is built
 * first, then the driver around it, and the launch runs through the driver.
 */
#include "app/HeadlessApplication.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>

#include "app/HeadlessDriver.h"
#include "app/ProgramPath.h"
#include "app/QuitRequests.h"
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

// Feeds standard input to the driver line by line; `afterLine` runs after each one.
class StandardInputReader {
 public:
  explicit StandardInputReader(HeadlessDriver& driver, std::function<void()> afterLine = {})
      : driver_(driver), afterLine_(std::move(afterLine)) {}
  // Does one read and submits the complete lines gathered so far; false means there is nothing
  // more to read. An unfinished tail waits in buffer_: "a\nb\nc" submits a and b, start ends at 4
  // and c stays for the next read.
  bool readAvailable() {
    char chunk[65536];
    ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) return true;
    // The end of the input and a read error are treated alike: a last line without a newline is
    // still submitted before the driver is told.
    if (n <= 0) {
      if (!buffer_.empty()) driver_.submitLine(buffer_);
      buffer_.clear();
      driver_.endOfInput();
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    // finished() is tested before each line, as a command may end the driver; the lines after it
    // are then not submitted.
    for (std::size_t end;
         !driver_.finished() && (end = buffer_.find('\n', start)) != std::string::npos;
         start = end + 1) {
      driver_.submitLine(buffer_.substr(start, end - start));
      if (afterLine_) afterLine_();
    }
    buffer_.erase(0, start);
    return !driver_.finished();
  }

 private:
  HeadlessDriver& driver_;
  std::function<void()> afterLine_;
  std::string buffer_;
};

// Virtual time: no loop waits for input, so the input and the quit requests are polled
// here. Returns when the driver has finished.
void driveInVirtualTime(HeadlessDriver& driver, platform::ManualRunLoop& loop,
                        QuitRequests& quitRequests, KestraneAppDelegate& delegate) {
  StandardInputReader reader(driver, [&loop] { loop.runPending(); });
  bool inputOpen = true;
  while (!driver.finished()) {
    pollfd watched[2] = {{quitRequests.descriptor(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // Once the input has ended its descriptor is left out, because a closed pipe would make poll
    // return at once every time.
    if (::poll(watched, inputOpen ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents != 0 && quitRequests.take()) {
      delegate.quit();
      // No loop is running here, so work that quit left pending has to be run by hand.
      loop.runPending();
    } else if (inputOpen && watched[1].revents != 0) {
      inputOpen = reader.readAvailable();
    }
  }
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

  // Installed before the launch handlers run: a signal stops a stuck doInit too.
  QuitRequests quitRequests;
  ProtocolOutput output;
  // A reader that went away ends the driver as the end of the input does; the quit
  // sequence still runs and saves.
  output.setClosedListener([&quitRequests] { quitRequests.request(); });
  platform::StderrSystemLog systemLog;
  systemLog.setListener([&output](const std::string& message) {
    output.writeLine(Json{{"log", message}});
  });
  platform::PlistUserDefaults defaults(bundleIdentifierOf(facts));

  PlatformServices services = simulated.services(*loop, systemLog, defaults);
  services.programPath = currentProgramPath();
  // The delegate needs the services before the driver, which needs the delegate, can exist. The
  // callback looks at this variable when it is called; until it is set below, a termination is
  // ignored.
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
  // Synthesised input sleeps only in real time, so that virtual time does not wait on the clock.
  simulated.inputSynthesis.setSleeps(!virtualTime);

  delegate.awakeFromNib();
  // Standard input is the driver's: a program the applet starts must not read commands.
  delegate.externalCommands().setNullStandardInput(true);
  driver.launch([&delegate] { delegate.applicationDidFinishLaunching(); });
  applicationLaunched(delegate, run);
  BusDetachAtEnd detachAtEnd{run};

  if (virtualTime) {
    driveInVirtualTime(driver, *manualLoop, quitRequests, delegate);
    return delegate.exitStatus();
  }

  // The launch may have finished the driver already; standard input is then not read at all.
  if (driver.finished()) return delegate.exitStatus();
  StandardInputReader reader(driver);
  loop->watchReadable(STDIN_FILENO, [&reader] { return reader.readAvailable(); });
  quitRequests.watch(*loop, [&delegate] { delegate.quit(); });
  if (!driver.finished()) loop->run();
  return delegate.exitStatus();
}

}  // namespace tarvel
