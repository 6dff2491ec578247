/*
 * Raises a window of another process by finding its X window and messaging the window manager.
 * activate takes the listed clients, lets chooseClientWindow pick the best match for the
 * description and sends the request for it. True therefore means that a request was sent, not that
 * the window has come to the front. Without an X display the stored pointer stays null and
 * activate answers false.
 */
#include "platform/linux/X11WindowActivation.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <cstdlib>
#include <limits>

#include "platform/linux/X11Properties.h"

namespace tarvel::platform {

namespace {

// The sum of the differences in position and size. A window at 100,100 of 800x600 against one at
// 100,70 of 800x630 is 0 + 30 + 0 + 30 = 60 away.
long distance(const ClientWindow& a, const ClientWindow& b) {
  return std::labs(static_cast<long>(a.x) - b.x) + std::labs(static_cast<long>(a.y) - b.y) +
         std::labs(static_cast<long>(a.width) - b.width) +
         std::labs(static_cast<long>(a.height) - b.height);
}

}  // namespace

unsigned long chooseClientWindow(const std::vector<ClientWindow>& clients,
                                 const WindowDescription& description) {
  unsigned long best = 0;
  bool bestTitled = false;
  long bestDistance = std::numeric_limits<long>::max();
  for (const ClientWindow& client : clients) {
    if (client.pid != description.pid || client.window == 0) continue;
    bool titled = client.title == description.title;
    // Without extents each candidate is 0 away, so the title alone decides and the first of equals
    // wins.
    long away = description.extents ? distance(client, *description.extents) : 0;
    // The title outranks the distance: a titled client 500 away beats an untitled one at 0. The
    // strict comparison keeps the earlier client on a tie.
    bool better =
        best == 0 || (titled && !bestTitled) || (titled == bestTitled && away < bestDistance);
    if (!better) continue;
    best = client.window;
    bestTitled = titled;
    bestDistance = away;
  }
  return best;
}

std::vector<ClientWindow> listClientWindows(Display* display) {
  std::vector<ClientWindow> clients;
  if (!display) return clients;
  Window root = DefaultRootWindow(display);
  for (unsigned long id : readCardinals(display, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
    ClientWindow client;
    client.window = id;
    if (auto pid = readCardinal(display, id, "_NET_WM_PID", XA_CARDINAL))
      client.pid = static_cast<std::int32_t>(*pid);
    if (auto title = readText(display, id, "_NET_WM_NAME"))
      client.title = *title;
    else if (auto name = readText(display, id, "WM_NAME"))
      client.title = *name;
    withXErrorsIgnored(display, [&] {
      XWindowAttributes attributes;
      Window child = 0;
      // A window that is already gone keeps zero extents but is still listed.
      if (!XGetWindowAttributes(display, id, &attributes)) return;
      // The attributes give a position relative to the parent, which can be a window manager's
      // frame, so the window's own origin is translated to root coordinates.
      XTranslateCoordinates(display, id, root, 0, 0, &client.x, &client.y, &child);
      client.width = attributes.width;
      client.height = attributes.height;
    });
    clients.push_back(std::move(client));
  }
  return clients;
}

void requestWindowActivation(Display* display, unsigned long window) {
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window;
  message.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  message.xclient.format = 32;
  message.xclient.data.l[0] = 2;  // source: a pager
  message.xclient.data.l[1] = CurrentTime;
  // A window manager selects substructure events on the root window, so this mask is what delivers
  // the message to it.
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &message);
  // No reply is read, so nothing else here would push the message out of Xlib's buffer.
  XFlush(display);
}

X11WindowActivation::X11WindowActivation(GdkDisplay* display) {
  if (!display) display = gdk_display_get_default();
  // On a display that is not X11, such as Wayland, display_ stays null.
  if (display && GDK_IS_X11_DISPLAY(display)) display_ = gdk_x11_display_get_xdisplay(display);
}

bool X11WindowActivation::activate(const WindowDescription& description) {
  if (!display_) return false;
  unsigned long window = chooseClientWindow(listClientWindows(display_), description);
  if (window == 0) return false;
  requestWindowActivation(display_, window);
  return true;
}

}  // namespace tarvel::platform
