#pragma once

#include <gio/gio.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/WorkspaceNotificationCenter.h"
#include "platform/common/NotificationObservers.h"
#include "platform/linux/EwmhWorkspace.h"

namespace tarvel::platform {

// Workspace notifications of the Linux desktop. Each source starts with the first observer
// of one of its names:
// - applications: a process's first window entering _NET_CLIENT_LIST launches it, its last
//   leaving ends it; _NET_ACTIVE_WINDOW moving to another process deactivates and activates;
//   _NET_CURRENT_DESKTOP changing is ActiveSpaceDidChange;
// - logind on the system bus (sender org.freedesktop.login1 only): PrepareForSleep(true)
//   WillSleep, (false) DidWake, PrepareForShutdown(true) WillPowerOff, the session's Active
//   property SessionDidResignActive / SessionDidBecomeActive;
// - GIO's volume monitor: DidMount, WillUnmount, DidUnmount, DidRenameVolume.
// Other names never fire. Main thread only.
// `volumes` stands in for GIO's own volume monitor (tests: a plain unmount gives no
// pre-unmount signal, and nothing here renames a mounted volume).
class DesktopWorkspaceNotificationCenter : public WorkspaceNotificationCenter {
 public:
  explicit DesktopWorkspaceNotificationCenter(EwmhWorkspace& workspace,
                                              GVolumeMonitor* volumes = nullptr);
  ~DesktopWorkspaceNotificationCenter() override;
  DesktopWorkspaceNotificationCenter(const DesktopWorkspaceNotificationCenter&) = delete;
  DesktopWorkspaceNotificationCenter& operator=(const DesktopWorkspaceNotificationCenter&) = delete;

  void addObserver(const std::string& name, Observer observer) override;

  // Called by the sources.
  void windowPropertiesChanged(bool clients, bool desktop);
  void loginSignal(const std::string& path, const std::string& interface, const std::string& member,
                   GVariant* parameters);
  void mountEvent(const char* name, GMount* mount);
  void mountChanged(GMount* mount);

 private:
  void watchWindows();
  void watchLogin();
  void watchVolumes();
  void post(const std::string& name, std::optional<RunningApplication> application = std::nullopt,
            std::optional<ScriptRecord> userInfo = std::nullopt);

  EwmhWorkspace& workspace_;
  NotificationObservers observers_;

  bool watchingWindows_ = false;
  std::vector<RunningApplication> applications_;
  std::optional<unsigned long> currentDesktop_;

  GDBusConnection* system_ = nullptr;
  std::vector<guint> loginSubscriptions_;
  std::string sessionPath_;
  std::optional<bool> sessionActive_;
  bool watchingLogin_ = false;

  GVolumeMonitor* volumeSource_ = nullptr;  // the stand-in, if any (a reference)
  GVolumeMonitor* volumes_ = nullptr;
  std::map<GMount*, std::string> mountNames_;
};

}  // namespace tarvel::platform
