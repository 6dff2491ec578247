#pragma once

#include <gdk/gdk.h>

#include <memory>
#include <vector>

#include "platform/Workspace.h"

namespace tarvel::platform {

// Running applications from the window manager's client list (_NET_CLIENT_LIST, in its
// order), one per process (_NET_WM_PID; windows without one are grouped by WM_CLASS).
// Each is described by its desktop entry when one matches (name, id as the bundle
// identifier, the entry's file as the bundle path), else by its window class and its
// executable. The active application owns _NET_ACTIVE_WINDOW. Without a window manager
// that publishes these properties the list is empty.
//
// The server announces every change of these properties (PropertyNotify on the root
// window and on each listed window), so they are read again only after such a change:
// asking costs no round trip while nothing changed. Changes still queued, not yet
// dispatched by the main loop, count as well. Main thread only.
class EwmhWorkspace : public Workspace {
 public:
  explicit EwmhWorkspace(GdkDisplay* display = nullptr);
  ~EwmhWorkspace() override;
  EwmhWorkspace(const EwmhWorkspace&) = delete;
  EwmhWorkspace& operator=(const EwmhWorkspace&) = delete;

  std::vector<RunningApplication> runningApplications() const override;
  RunningApplication currentApplication() const override { return current_; }
  void setCurrentApplication(RunningApplication application) { current_ = std::move(application); }

 private:
  struct ClientCache;  // what was read, and what changed since

  RunningApplication current_;
  std::unique_ptr<ClientCache> cache_;
};

}  // namespace tarvel::platform
