/*
 * Builds the desktop services for one applet, runs its launch handlers and then the GLib loop
 * until something quits it. The services are locals whose addresses go into PlatformServices, and
 * the delegate is created after them, so it is destroyed before them; a new service has to be
 * declared above the delegate too. A quit request calls the delegate's quit, and the
 * terminateApplication callback given to the delegate stops the loop, so that runDesktop can
 * return the exit status.
 */
#include "app/DesktopApplication.h"

#include <unistd.h>

#include "app/DesktopNoticeServices.h"
#include "app/ProgramPath.h"
#include "app/QuitRequests.h"
#include "core/Bundle.h"
#include "core/KestraneAppDelegate.h"
#include "platform/common/GlibRunLoop.h"
#include "platform/common/InotifyFileChangeMonitors.h"
#include "platform/common/LinuxMachine.h"
#include "platform/common/PlistUserDefaults.h"
#include "platform/common/StderrSystemLog.h"
#include "platform/common/XdgAutostartLoginItems.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/DbusDistributedNotificationCenter.h"
#include "platform/linux/DesktopStatusBar.h"
#include "platform/linux/DesktopWorkspaceNotificationCenter.h"
#include "platform/linux/EwmhWorkspace.h"
#include "platform/linux/GdkScreens.h"
#include "platform/linux/InotifyFolderStreams.h"
#include "platform/linux/LoadedWebViews.h"
#include "platform/linux/NetlinkConfigurationStore.h"
#include "platform/linux/X11InputDevices.h"
#include "platform/linux/X11InputState.h"
#include "script/LuaScriptEngine.h"

namespace tarvel {

namespace {

// The name tray hosts list the item under: the applet's own name.
std::string applicationNameOf(const platform::RunningApplication& self,
                              const std::string& bundlePath) {
  if (self.localizedName && !self.localizedName->empty()) return *self.localizedName;
  // Without a localized name the last path component serves: "/opt/Clock.app/" loses its slash,
  // then its folder and then ".app", leaving "Clock". A path of "/" leaves nothing and gives
  // "tarvel".
  std::string name = bundlePath;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  // The length must exceed 4, so a bundle named just ".app" keeps its name.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0)
    name.resize(name.size() - 4);
  return name.empty() ? "tarvel" : name;
}

}  // namespace

int runDesktop(const std::string& bundlePath, const AppletRun& run) {
  BundleFacts facts = loadBundleFacts(bundlePath);
  platform::RunningApplication self = applicationOfBundle(facts, static_cast<int>(::getpid()));

  // GTK runs on GLib's default main context, which this loop drives.
  platform::GlibRunLoop loop;
  platform::StderrSystemLog systemLog;
  platform::PlistUserDefaults defaults(bundleIdentifierOf(facts));
  platform::GdkScreens screens;
  platform::X11InputState input;
  platform::EwmhWorkspace workspace;
  workspace.setCurrentApplication(self);
  platform::LinuxMachine machine;
  platform::DesktopStatusBar statusBar(applicationNameOf(self, facts.bundlePath));
  platform::XdgAutostartLoginItems loginItems;

  PlatformServices services;
  services.programPath = currentProgramPath();
  services.runLoop = &loop;
  services.log = &systemLog;
  services.screens = &screens;
  services.input = &input;
  services.workspace = &workspace;
  platform::X11WindowActivation windowActivation(gdk_display_get_default());
  platform::AtspiAccessibility accessibility(workspace, &windowActivation);
  services.accessibility = &accessibility;
  services.machine = &machine;
  services.userDefaults = &defaults;
  services.statusBar = &statusBar;
  services.loginItems = &loginItems;
  platform::LoadedWebViews webViews(
      &loop, {[&loop] { loop.holdCallbacks(); }, [&loop] { loop.releaseCallbacks(); }});
  services.webViews = &webViews;
  platform::InotifyFileChangeMonitors fileChanges;
  services.fileChanges = &fileChanges;
  // Only stops the loop; the exit status is read from the delegate after run() returns.
  services.terminateApplication = [&loop] { loop.quit(); };
  platform::DbusDistributedNotificationCenter distributed;
  services.distributedNotifications = &distributed;
  platform::InotifyFolderStreams folderStreams(loop);
  services.folderStreams = &folderStreams;
  platform::DesktopWorkspaceNotificationCenter workspaceNotifications(workspace);
  services.workspaceNotifications = &workspaceNotifications;
  platform::NetlinkConfigurationStore configurationStore(loop);
  services.configurationStore = &configurationStore;
  platform::X11InputDevices inputDevices(gdk_display_get_default());
  services.hotKeys = &inputDevices.hotKeys;
  services.keyboard = &inputDevices.keyboard;
  services.inputSynthesis = &inputDevices.synthesis;

  DesktopNoticeServices notices(loop, systemLog, applicationNameOf(self, facts.bundlePath),
                                facts.resourcePath);
  // Adds pointers to members of notices, so this has to come before the delegate is built from
  // services.
  notices.attach(services);
  DesktopNoticeServices::registerUrlSchemes(facts, applicationNameOf(self, facts.bundlePath),
                                            services.programPath);

  KestraneAppDelegate delegate(services, facts.bundlePath, [](ScriptHost host) {
    return makeLuaScriptEngine(std::move(host));
  });
  // Installed before the launch handlers run: a signal stops a stuck doInit too.
  QuitRequests quitRequests;
  delegate.awakeFromNib();
  delegate.applicationDidFinishLaunching();
  applicationLaunched(delegate, run);
  // Declared after the delegate, so it is destroyed first and closes the bus while the delegate
  // still exists, on both returns below.
  BusDetachAtEnd detachAtEnd{run};
  // A launch handler or the open request may have ended the applet already; the loop is then not
  // entered.
  if (delegate.isTerminated()) return delegate.exitStatus();

  // Watching starts only after launch, when the loop that reports a request is about to run.
  quitRequests.watch(loop, [&delegate] { delegate.quit(); });
  loop.run();
  return delegate.exitStatus();
}

}  // namespace tarvel
