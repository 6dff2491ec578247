/*
 * Answers questions about pointer, modifiers, buttons and two keys from a short-lived cached
 * reading. The public methods go through `current`, which returns the cached reading or has `read`
 * fetch a new one. `read` prefers X Input 2 and falls back to the core pointer query, filling the
 * same `Reading` fields either way, so callers need not know which was used. Key codes are cached
 * separately and dropped by `keysChanged`.
 */
#include "platform/linux/X11InputState.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/linux/DesktopGeometry.h"
#include "platform/linux/GdkScreens.h"
#include "platform/linux/X11Properties.h"

namespace tarvel::platform {

// State 0x44 (Control and Mod4) gives `kControl | kCommand`. Bits not tested here, such as Mod2 or
// the buttons, are dropped.
std::uint64_t modifierFlagsFromXState(unsigned int state) {
  std::uint64_t flags = 0;
  if (state & ControlMask) flags |= modifier::kControl;
  if (state & ShiftMask) flags |= modifier::kShift;
  if (state & Mod1Mask) flags |= modifier::kOption;
  if (state & Mod4Mask) flags |= modifier::kCommand;
  if (state & LockMask) flags |= modifier::kCapsLock;
  return flags;
}

// X numbers the middle button 2 and the right one 3, so cases 1 and 2 cross over.
bool isButtonDownInXState(unsigned int state, int button) {
  switch (button) {
    case 0:
      return (state & Button1Mask) != 0;
    case 1:
      return (state & Button3Mask) != 0;
    case 2:
      return (state & Button2Mask) != 0;
    default:
      return false;
  }
}

int xButtonOfButton(int button) {
  switch (button) {
    case 0:
      return 1;
    case 1:
      return 3;
    case 2:
      return 2;
    default:
      // Skips X buttons 4 to 7, which are used for scrolling: 3 becomes 8 and 7 becomes 12, while
      // 8 or -1 gives 0.
      return button >= 3 && button <= 7 ? button + 5 : 0;
  }
}

namespace {

// A reading serves calls for this long (microseconds): the calls of one record come
// within a few microseconds of each other.
constexpr std::int64_t kReadingLifetime = 1000;

}  // namespace

X11InputState::X11InputState(GdkDisplay* display)
    : gdkDisplay_(display ? display : gdk_display_get_default()),
      display_(gdk_x11_display_get_xdisplay(gdkDisplay_)) {
  // GDK has already agreed on an X Input 2 version with the server (asking again with a
  // lower one is an error), so only the extension's presence is checked.
  int event = 0, error = 0;
  if (!XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error)) xiOpcode_ = -1;
  // Without a client pointer the value stays -1, which sends `read` straight to the core query.
  if (xiOpcode_ >= 0 && !XIGetClientPointer(display_, None, &clientPointer_)) clientPointer_ = -1;
  keysChangedHandler_ = g_signal_connect(gdk_keymap_get_for_display(gdkDisplay_), "keys-changed",
                                         G_CALLBACK(&X11InputState::keysChanged), this);
}

X11InputState::~X11InputState() {
  g_signal_handler_disconnect(gdk_keymap_get_for_display(gdkDisplay_), keysChangedHandler_);
}

// Only marks the codes as stale; the next `keyCodeOf` looks them up again.
void X11InputState::keysChanged(GdkKeymap*, gpointer self) {
  static_cast<X11InputState*>(self)->keyCodesKnown_ = false;
}

// XKeysymToKeycode searches the whole keymap: done once per keymap, not per reading.
unsigned char X11InputState::keyCodeOf(int keyCode) const {
  // The flag is separate from the codes because 0 is a valid result, meaning the key is absent,
  // and must be cached too.
  if (!keyCodesKnown_) {
    eisuCode_ = XKeysymToKeycode(display_, XK_Eisu_toggle);
    kanaCode_ = XKeysymToKeycode(display_, XK_Hiragana_Katakana);
    keyCodesKnown_ = true;
  }
  if (keyCode == kKeyCodeEisu) return eisuCode_;
  if (keyCode == kKeyCodeKana) return kanaCode_;
  return 0;
}

const X11InputState::Reading& X11InputState::current() const {
  // Taken before the query, so the time the round trip needs counts towards the reading's age.
  std::int64_t now = g_get_monotonic_time();
  // A reading 999 microseconds old can be reused, one of 1000 cannot. The serial comparison
  // discards it earlier when Xlib has issued another request since.
  bool fresh = haveReading_ && now - reading_.takenAt < kReadingLifetime &&
               NextRequest(display_) == reading_.nextRequest;
  if (!fresh) {
    // Starts from zeros, so a query that fails leaves keys and buttons up rather than at their
    // previous state.
    reading_ = Reading{};
    read(reading_);
    reading_.takenAt = now;
    // Stored after `read`, whose own requests advance the serial; stored before, no reading would
    // ever be reused.
    reading_.nextRequest = NextRequest(display_);
    haveReading_ = true;
  }
  return reading_;
}

void X11InputState::read(Reading& reading) const {
  // The keymap request goes first, so that its answer is already in when the pointer's
  // (asked for through Xlib) has come: one round trip for both.
  xcb_connection_t* connection = XGetXCBConnection(display_);
  bool wantKeys = keyCodeOf(kKeyCodeEisu) || keyCodeOf(kKeyCodeKana);
  xcb_query_keymap_cookie_t keymap{};
  if (wantKeys) keymap = xcb_query_keymap(connection);
  Window root = DefaultRootWindow(display_), rootReturn = 0, child = 0;
  bool done = false;
  if (clientPointer_ >= 0) {
    double rootX = 0, rootY = 0, winX = 0, winY = 0;
    XIButtonState buttons{};
    XIModifierState mods{};
    XIGroupState group{};
    // An error, for instance because the pointer device is gone, counts as failure and leads to
    // the core query below.
    done = withXErrorsIgnored(display_, [&] {
      return XIQueryPointer(display_, clientPointer_, root, &rootReturn, &child, &rootX, &rootY,
                            &winX, &winY, &buttons, &mods, &group) != 0;
    });
    if (done) {
      // The core protocol's integer position and state mask, from the same answer.
      reading.rootX = static_cast<int>(std::floor(rootX));
      reading.rootY = static_cast<int>(std::floor(rootY));
      // `mask_len` is in bytes and may cover fewer buttons than the 32 bits kept here; bit 0 is
      // unused because X buttons start at 1.
      for (int button = 1; button < 32 && button < buttons.mask_len * 8; ++button)
        if (XIMaskIsSet(buttons.mask, button)) reading.buttons |= 1u << button;
      // The low eight bits are the core modifiers, Shift to Mod5. The button bits are added below
      // so that `mask` has the core layout.
      reading.mask = static_cast<unsigned int>(mods.effective) & 0xff;
      static const unsigned int kCoreButtonMasks[] = {Button1Mask, Button2Mask, Button3Mask,
                                                      Button4Mask, Button5Mask};
      for (int button = 1; button <= 5; ++button)
        if (reading.buttons & (1u << button)) reading.mask |= kCoreButtonMasks[button - 1];
    }
    XFree(buttons.mask);
  }
  // The core mask is the only source of buttons on this path, so the extra buttons read as up.
  if (!done) {
    int windowX = 0, windowY = 0;
    if (XQueryPointer(display_, root, &rootReturn, &child, &reading.rootX, &reading.rootY, &windowX,
                      &windowY, &reading.mask)) {
      static const unsigned int kCoreButtonMasks[] = {Button1Mask, Button2Mask, Button3Mask};
      for (int button = 1; button <= 3; ++button)
        if (reading.mask & kCoreButtonMasks[button - 1]) reading.buttons |= 1u << button;
    }
  }
  if (wantKeys) {
    // Collected on both pointer paths whenever it was requested. A null reply leaves the key bits
    // at zero; a real one was allocated by XCB with malloc, hence `free`.
    xcb_query_keymap_reply_t* keys = xcb_query_keymap_reply(connection, keymap, nullptr);
    if (keys) {
      static_assert(sizeof(keys->keys) == sizeof(reading.keys));
      std::memcpy(reading.keys, keys->keys, sizeof(reading.keys));
      std::free(keys);
    }
  }
}

Point X11InputState::cursorLocation() const {
  const Reading& reading = current();
  Point global{static_cast<double>(reading.rootX), static_cast<double>(reading.rootY)};
  return topLeftFromGlobal(global, firstMonitorOrigin(gdkDisplay_));
}

std::uint64_t X11InputState::modifierFlags() const {
  return modifierFlagsFromXState(current().mask);
}

// Keys other than eisu and kana have code 0 here and read as up without asking the server.
// Otherwise the code selects a bit: 130 is byte 16, bit 2.
bool X11InputState::isKeyDown(int keyCode) const {
  unsigned char code = keyCodeOf(keyCode);
  if (code == 0) return false;
  return (current().keys[code / 8] & (1 << (code % 8))) != 0;
}

bool X11InputState::isButtonDown(int button) const {
  int xButton = xButtonOfButton(button);
  // The range check keeps the shift within the 32-bit field. Button 3 maps to X button 8 and tests
  // 0x100.
  return xButton > 0 && xButton < 32 && (current().buttons & (1u << xButton)) != 0;
}

}  // namespace tarvel::platform
