#pragma once

#include <gdk/gdk.h>

#include <vector>

#include "platform/Workspace.h"
#include "platform/linux/DesktopEntries.h"

struct _XDisplay;

namespace tarvel::platform {

// Running applications from the window manager's client list (_NET_CLIENT_LIST, in its
// order), one per process (_NET_WM_PID; windows without one are grouped by WM_CLASS).
// Each is described by its desktop entry when one matches (name, id as the bundle
// identifier, the entry's file as the bundle path), else by its window class and its
// executable. The active application owns _NET_ACTIVE_WINDOW. Without a window manager
// that publishes these properties the list is empty. Main thread only.
class EwmhWorkspace : public Workspace {
 public:
  explicit EwmhWorkspace(GdkDisplay* display = nullptr);

  std::vector<RunningApplication> runningApplications() const override;
  RunningApplication currentApplication() const override { return current_; }
  void setCurrentApplication(RunningApplication application) { current_ = std::move(application); }

 private:
  _XDisplay* display_;  // the X11 display (Xlib's Display)
  RunningApplication current_;
  mutable DesktopEntries desktopEntries_;
};

}  // namespace tarvel::platform
