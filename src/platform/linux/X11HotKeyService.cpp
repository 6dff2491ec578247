/*
 * Turns key combinations into root-window grabs and carries their presses back to one handler.
 * `grab` resolves a combination to X codes, sends the requests and returns a number before the
 * server has answered; `confirmGrabs` later pops the error traps and drops what was refused.
 * `held_` is the shared list: `filter` matches key events against it, `deliverPresses` checks it
 * again, and an ungrab is sent once the last entry for a combination goes. `regrabAll` rebuilds
 * the X side of that list from the stored combinations when the keymap changes.
 */
#include "platform/linux/X11HotKeyService.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>

namespace tarvel::platform {

X11HotKeyService::X11HotKeyService(GdkDisplay* display, X11Keyboard& keyboard)
    : gdkDisplay_(display ? display : gdk_display_get_default()),
      display_(gdk_x11_display_get_xdisplay(gdkDisplay_)),
      root_(DefaultRootWindow(display_)),
      keyboard_(keyboard),
      modifiers_(X11Modifiers::read(display_)) {
  gdk_window_add_filter(gdk_screen_get_root_window(gdk_display_get_default_screen(gdkDisplay_)),
                        &X11HotKeyService::filter, this);
  keysChangedHandler_ = g_signal_connect(gdk_keymap_get_for_display(gdkDisplay_), "keys-changed",
                                         G_CALLBACK(&X11HotKeyService::keysChanged), this);
}

X11HotKeyService::~X11HotKeyService() {
  // Pops the traps still pushed on the display and drops refused entries, so that the loop below
  // gives back only what this client holds.
  confirmGrabs();
  std::vector<XCombination> done;
  for (const Held& held : held_) {
    if (std::find(done.begin(), done.end(), held.x) != done.end()) continue;
    ungrabAtServer(held.x);
    done.push_back(held.x);
  }
  XFlush(display_);
  // The idle source carries `this` as its data, so it must not outlive the object.
  if (pressSource_) g_source_remove(pressSource_);
  g_signal_handler_disconnect(gdk_keymap_get_for_display(gdkDisplay_), keysChangedHandler_);
  gdk_window_remove_filter(gdk_screen_get_root_window(gdk_display_get_default_screen(gdkDisplay_)),
                           &X11HotKeyService::filter, this);
}

// A combination without any modifier fails here, as does one whose key or modifier the keyboard
// lacks. `x` is written even on failure, so callers must not use it then.
bool X11HotKeyService::resolve(const KeyCombination& combination, XCombination& x) const {
  x.keyCode = keyboard_.xKeyCodeOf(combination.keyCode);
  bool valid = false;
  x.modifiers = modifiers_.maskOf(combination.modifiers, valid);
  return x.keyCode != 0 && valid && x.modifiers != 0;
}

int X11HotKeyService::usersOf(const XCombination& x) const {
  return static_cast<int>(
      std::count_if(held_.begin(), held_.end(), [&](const Held& held) { return held.x == x; }));
}

// Sends one request per lock variant. With Caps Lock on 0x02 and Num Lock on 0x10, Control (0x04)
// is grabbed as 0x04, 0x06, 0x14 and 0x16. Errors arrive later, so the caller must have a trap in
// place.
void X11HotKeyService::grabAtServer(const XCombination& x) {
  if (x.keyCode == 0) return;
  for (unsigned locks : modifiers_.lockVariants())
    XGrabKey(display_, static_cast<int>(x.keyCode), x.modifiers | locks, root_, False,
             GrabModeAsync, GrabModeAsync);
}

void X11HotKeyService::ungrabAtServer(const XCombination& x) {
  // Key code 0 is AnyKey to the server: it would give up every grab.
  if (x.keyCode == 0) return;
  for (unsigned locks : modifiers_.lockVariants())
    XUngrabKey(display_, static_cast<int>(x.keyCode), x.modifiers | locks, root_);
}

HotKeyService::Grab X11HotKeyService::grab(KeyCombination combination) {
  XCombination x;
  if (!resolve(combination, x)) return kNoGrab;
  // The server keeps one grab per client and combination: a second hot key on the same
  // keys shares it.
  if (usersOf(x) == 0) {
    gdk_x11_display_error_trap_push(gdkDisplay_);
    grabAtServer(x);
    // One entry here stands for one pushed trap; `confirmGrabs` relies on that pairing to pop them
    // in reverse.
    pending_.push_back({x, true});
  }
  // The number is handed out before the server's answer is known. A refusal shows up only in the
  // result of `confirmGrabs`.
  Grab grab = next_++;
  held_.push_back({grab, combination, x});
  return grab;
}

void X11HotKeyService::release(Grab grab) {
  auto it = std::find_if(held_.begin(), held_.end(),
                         [grab](const Held& held) { return held.grab == grab; });
  if (it == held_.end()) return;
  // Copied because `erase` invalidates the iterator, and `usersOf` must count without the released
  // entry.
  XCombination x = it->x;
  held_.erase(it);
  if (usersOf(x) == 0) {
    ungrabAtServer(x);
    XFlush(display_);
  }
}

std::vector<HotKeyService::Grab> X11HotKeyService::confirmGrabs() {
  std::vector<Grab> refused;
  if (pending_.empty()) return refused;
  // Traps nest: the innermost one holding a request's serial takes its error. The last
  // one popped first synchronises once; the others find their answers already there.
  std::vector<Pending> pending;
  pending.swap(pending_);
  std::vector<XCombination> taken;
  for (auto it = pending.rbegin(); it != pending.rend(); ++it)
    if (it->trapped && gdk_x11_display_error_trap_pop(gdkDisplay_) != 0) taken.push_back(it->x);
  // A refusal hits every hot key sharing the combination, since they all rest on the same
  // requests. A combination released before its answer came has no entry left and needs no ungrab.
  for (const XCombination& x : taken) {
    bool stillHeld = false;
    for (auto it = held_.begin(); it != held_.end();) {
      if (it->x == x) {
        refused.push_back(it->grab);
        it = held_.erase(it);
        stillHeld = true;
      } else {
        ++it;
      }
    }
    // The variants this client did get are given back.
    if (stillHeld) ungrabAtServer(x);
  }
  if (!taken.empty()) XFlush(display_);
  // Traps were popped newest first, so the numbers are put back in ascending order.
  std::sort(refused.begin(), refused.end());
  return refused;
}

std::vector<X11HotKeyService::XCombination> X11HotKeyService::heldAtServer() const {
  std::vector<XCombination> out;
  for (const Held& held : held_)
    if (std::find(out.begin(), out.end(), held.x) == out.end()) out.push_back(held.x);
  return out;
}

GdkFilterReturn X11HotKeyService::filter(GdkXEvent* event, GdkEvent*, gpointer data) {
  auto* self = static_cast<X11HotKeyService*>(data);
  auto* xevent = static_cast<XEvent*>(event);
  if (xevent->type != KeyPress && xevent->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = xevent->xkey;
  // Lock bits, pointer button bits and the keyboard group are stripped before comparing. With Num
  // Lock on 0x10, a Control press arrives as 0x14 and is matched as 0x04.
  unsigned state = key.state & ~self->modifiers_.locks() &
                   (ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask);
  XCombination pressed{key.keycode, state};
  auto it = std::find_if(self->held_.begin(), self->held_.end(),
                         [&](const Held& held) { return held.x == pressed; });
  // Key events that belong to no hot key go on to GDK unchanged.
  if (it == self->held_.end()) return GDK_FILTER_CONTINUE;
  if (xevent->type == KeyPress) {
    // Handed to the main loop: the handler runs outside GDK's event translation.
    self->presses_.push_back(it->grab);
    // One idle source serves all presses queued before it runs.
    if (!self->pressSource_)
      self->pressSource_ =
          g_idle_add_full(G_PRIORITY_HIGH, &X11HotKeyService::deliverPresses, self, nullptr);
  }
  return GDK_FILTER_REMOVE;
}

gboolean X11HotKeyService::deliverPresses(gpointer data) {
  auto* self = static_cast<X11HotKeyService*>(data);
  // Cleared before any handler runs, so that a press arriving meanwhile schedules a new source.
  // The queue is swapped out for the same reason: handlers may cause it to change.
  self->pressSource_ = 0;
  std::vector<Grab> presses;
  presses.swap(self->presses_);
  for (Grab grab : presses) {
    // An earlier handler in this loop, or a call since the press, may have released the grab.
    bool held = std::any_of(self->held_.begin(), self->held_.end(),
                            [grab](const Held& h) { return h.grab == grab; });
    if (held && self->handler_) self->handler_(grab);
  }
  return G_SOURCE_REMOVE;
}

void X11HotKeyService::keysChanged(GdkKeymap*, gpointer data) {
  static_cast<X11HotKeyService*>(data)->regrabAll();
}

void X11HotKeyService::regrabAll() {
  confirmGrabs();
  std::vector<XCombination> old;
  for (const Held& held : held_)
    if (std::find(old.begin(), old.end(), held.x) == old.end()) old.push_back(held.x);
  // Old grabs go first, while `modifiers_` still has the lock masks they were made with; after the
  // reload the same variants could not be named.
  for (const XCombination& x : old) ungrabAtServer(x);
  keyboard_.reload();
  modifiers_ = X11Modifiers::read(display_);
  std::vector<XCombination> grabbed;
  // One trap covers all the new requests and its errors are ignored, so entries stay listed
  // whatever the server answers.
  gdk_x11_display_error_trap_push(gdkDisplay_);
  for (auto it = held_.begin(); it != held_.end();) {
    if (!resolve(it->combination, it->x)) {
      // The key or a modifier is gone from the keyboard: the hot key stays listed but
      // cannot be pressed until a keymap brings it back.
      it->x = {};
      ++it;
      continue;
    }
    // Hot keys that resolve to the same codes share one set of requests, as in `grab`.
    if (std::find(grabbed.begin(), grabbed.end(), it->x) == grabbed.end()) {
      grabAtServer(it->x);
      grabbed.push_back(it->x);
    }
    ++it;
  }
  gdk_x11_display_error_trap_pop_ignored(gdkDisplay_);
  XFlush(display_);
}

}  // namespace tarvel::platform
