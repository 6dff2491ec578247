#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace tarvel::platform {

// A top-level window the window manager lists (_NET_CLIENT_LIST): its process
// (_NET_WM_PID), title (_NET_WM_NAME, else WM_NAME) and root position and size.
struct ClientWindow {
  unsigned long window = 0;
  std::int32_t pid = -1;
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;
};

// What an application tells about one of its windows, used to find its X window.
struct WindowDescription {
  std::int32_t pid = -1;
  std::string title;
  std::optional<ClientWindow> extents;  // x, y, width and height only
};

// The client window of the description's process that fits it best: the same title
// before another, then the nearest extents (an application's extents may include the
// window manager's frame). 0 when the process has no client window.
unsigned long chooseClientWindow(const std::vector<ClientWindow>& clients,
                                 const WindowDescription& description);

// The window manager's client windows, in its order; empty without one.
std::vector<ClientWindow> listClientWindows(_XDisplay* display);

// Asks the window manager to activate (raise and focus) a client window: the
// _NET_ACTIVE_WINDOW message to the root window, as a pager sends it, so that the window
// manager obeys without comparing user times. Returns without waiting.
void requestWindowActivation(_XDisplay* display, unsigned long window);

// Raises other applications' windows by their descriptions. Main thread only.
class X11WindowActivation {
 public:
  explicit X11WindowActivation(GdkDisplay* display = nullptr);
  // False when no client window matches (or there is no X display).
  bool activate(const WindowDescription& description);

 private:
  _XDisplay* display_ = nullptr;
};

}  // namespace tarvel::platform
