/*
 * Posts pointer and key events through XTest and, for keys meant for one process, moves the focus
 * there first. The mouse methods and `postKeys` queue their requests in order and flush at the
 * end; `motion` and `modifierKeys` only queue, and leave the check of `available_` and the flush
 * to their callers. `focusApplication` finds a window by process number, asks for its activation
 * and polls `hasFocus` until it succeeds or time runs out.
 */
#include "platform/linux/X11InputSynthesis.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/InputState.h"
#include "platform/linux/DesktopGeometry.h"
#include "platform/linux/GdkScreens.h"
#include "platform/linux/X11Properties.h"
#include "platform/linux/X11WindowActivation.h"

namespace tarvel::platform {

unsigned xButtonOf(MouseButton button) {
  switch (button) {
    case MouseButton::Right:
      return 3;
    case MouseButton::Middle:
      return 2;
    case MouseButton::Left:
      break;
  }
  return 1;
}

int xCoordinate(double value) {
  if (std::isnan(value)) return 0;
  if (value < -32768) return -32768;
  if (value > 32767) return 32767;
  return static_cast<int>(std::lround(value));
}

X11InputSynthesis::X11InputSynthesis(GdkDisplay* display, const X11Keyboard& keyboard)
    : gdkDisplay_(display ? display : gdk_display_get_default()),
      display_(gdk_x11_display_get_xdisplay(gdkDisplay_)),
      keyboard_(keyboard) {
  int event = 0, error = 0, major = 0, minor = 0;
  available_ = XTestQueryExtension(display_, &event, &error, &major, &minor);
}

void X11InputSynthesis::motion(Point point) {
  Point global = globalFromTopLeft(point, firstMonitorOrigin(gdkDisplay_));
  XTestFakeMotionEvent(display_, DefaultScreen(display_), xCoordinate(global.x),
                       xCoordinate(global.y), CurrentTime);
}

void X11InputSynthesis::moveMouse(Point point) {
  if (!available_) return;
  motion(point);
  XFlush(display_);
}

// The numbers are virtual key codes, translated by the keyboard. A modifier whose key this
// keyboard lacks is skipped, on press and release alike.
void X11InputSynthesis::modifierKeys(std::uint64_t flags, bool down) {
  constexpr std::pair<std::uint64_t, int> kKeys[] = {{modifier::kCommand, 55},
                                                     {modifier::kShift, 56},
                                                     {modifier::kOption, 58},
                                                     {modifier::kControl, 59}};
  for (const auto& [flag, keyCode] : kKeys)
    if ((flags & flag) && keyboard_.xKeyCodeOf(keyCode))
      XTestFakeKeyEvent(display_, keyboard_.xKeyCodeOf(keyCode), down, CurrentTime);
}

void X11InputSynthesis::mouseDown(MouseButton button, Point point, std::int64_t,
                                  std::uint64_t modifierFlags) {
  if (!available_) return;
  // Queued before the press, since a fake button event carries no position and lands wherever the
  // pointer is.
  motion(point);
  // The modifiers are held only around the press: X reports them in the button event's
  // state, as the flags of the down event.
  modifierKeys(modifierFlags, true);
  XTestFakeButtonEvent(display_, xButtonOf(button), True, CurrentTime);
  modifierKeys(modifierFlags, false);
  XFlush(display_);
}

// The point is ignored and the button is released at the pointer's current place; to end a drag
// elsewhere, call `moveMouse` first.
void X11InputSynthesis::mouseUp(MouseButton button, Point) {
  if (!available_) return;
  XTestFakeButtonEvent(display_, xButtonOf(button), False, CurrentTime);
  XFlush(display_);
}

void X11InputSynthesis::wait(double seconds) {
  // Zero, negative and NaN durations return at once, and infinity is excluded because it cannot be
  // converted to a clock duration. The calling thread is blocked meanwhile.
  if (seconds > 0 && std::isfinite(seconds))
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

namespace {

// Whether the window, or a window inside it, has the keyboard focus.
bool hasFocus(Display* display, Window window) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  Window root = DefaultRootWindow(display);
  // Climbs from the focused window towards the root, because toolkits may focus a child of the
  // top-level window. None, PointerRoot and the root itself end the walk, and the depth limit
  // bounds the number of round trips.
  for (int depth = 0; focus != 0 && focus != PointerRoot && focus != root && depth < 64; ++depth) {
    if (focus == window) return true;
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // The focused window may be destroyed between the two queries; that error is taken as not
    // focused.
    bool ok = withXErrorsIgnored(display, [&] {
      return XQueryTree(display, focus, &rootReturn, &parent, &children, &count) != 0;
    });
    if (children) XFree(children);
    if (!ok) return false;
    focus = parent;
  }
  return false;
}

}  // namespace

bool X11InputSynthesis::focusApplication(std::int32_t processIdentifier) {
  Window root = DefaultRootWindow(display_);
  Window target = 0;
  for (unsigned long window : readCardinals(display_, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
    auto pid = readCardinal(display_, window, "_NET_WM_PID", XA_CARDINAL);
    // Windows without a process number are passed over, and the first match in list order wins.
    if (pid && static_cast<std::int32_t>(*pid) == processIdentifier) {
      target = window;
      break;
    }
  }
  if (target == 0) return false;
  if (hasFocus(display_, target)) return true;
  requestWindowActivation(display_, target);
  // Activation is carried out by the window manager at some later time, so the focus is polled
  // about every 2 ms.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < deadline) {
    if (hasFocus(display_, target)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Catches a focus that arrived during the last sleep.
  return hasFocus(display_, target);
}

bool X11InputSynthesis::postKeys(std::optional<std::int32_t> processIdentifier,
                                 const std::vector<KeyStroke>& strokes) {
  // Without the extension, untargeted keys report success although nothing is sent, and targeted
  // ones report failure.
  if (!available_) return !processIdentifier;
  if (processIdentifier && !focusApplication(*processIdentifier)) return false;
  // Strokes go out in the order given. One whose key is absent is skipped without changing the
  // result, so true means posted, not received.
  for (const KeyStroke& stroke : strokes)
    if (unsigned code = keyboard_.xKeyCodeOf(stroke.keyCode))
      XTestFakeKeyEvent(display_, code, stroke.down, CurrentTime);
  XFlush(display_);
  return true;
}

}  // namespace tarvel::platform
