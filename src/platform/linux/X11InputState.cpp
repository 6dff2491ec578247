#include "platform/linux/X11InputState.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include "platform/linux/DesktopGeometry.h"
#include "platform/linux/GdkScreens.h"

namespace tarvel::platform {

std::uint64_t modifierFlagsFromXState(unsigned int state) {
  std::uint64_t flags = 0;
  if (state & ControlMask) flags |= modifier::kControl;
  if (state & ShiftMask) flags |= modifier::kShift;
  if (state & Mod1Mask) flags |= modifier::kOption;
  if (state & Mod4Mask) flags |= modifier::kCommand;
  if (state & LockMask) flags |= modifier::kCapsLock;
  return flags;
}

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
      return button >= 3 && button <= 7 ? button + 5 : 0;
  }
}

X11InputState::X11InputState(GdkDisplay* display)
    : gdkDisplay_(display ? display : gdk_display_get_default()),
      display_(gdk_x11_display_get_xdisplay(gdkDisplay_)) {
  // GDK has already agreed on an X Input 2 version with the server (asking again with a
  // lower one is an error), so only the extension's presence is checked.
  int event = 0, error = 0;
  if (!XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error)) xiOpcode_ = -1;
}

X11InputState::PointerState X11InputState::queryPointer() const {
  PointerState state;
  Window root = DefaultRootWindow(display_), rootReturn = 0, child = 0;
  int windowX = 0, windowY = 0;
  state.valid = XQueryPointer(display_, root, &rootReturn, &child, &state.rootX, &state.rootY,
                              &windowX, &windowY, &state.mask) != 0;
  return state;
}

Point X11InputState::cursorLocation() const {
  PointerState state = queryPointer();
  Point global{static_cast<double>(state.rootX), static_cast<double>(state.rootY)};
  return topLeftFromGlobal(global, firstMonitorOrigin(gdkDisplay_));
}

std::uint64_t X11InputState::modifierFlags() const {
  return modifierFlagsFromXState(queryPointer().mask);
}

bool X11InputState::isKeyDown(int keyCode) const {
  KeySym keysym = NoSymbol;
  if (keyCode == kKeyCodeEisu) keysym = XK_Eisu_toggle;
  if (keyCode == kKeyCodeKana) keysym = XK_Hiragana_Katakana;
  if (keysym == NoSymbol) return false;
  KeyCode code = XKeysymToKeycode(display_, keysym);
  if (code == 0) return false;
  char keys[32] = {};
  XQueryKeymap(display_, keys);
  return (keys[code / 8] & (1 << (code % 8))) != 0;
}

bool X11InputState::isButtonDown(int button) const {
  if (button >= 0 && button <= 2) return isButtonDownInXState(queryPointer().mask, button);
  int xButton = xButtonOfButton(button);
  if (xButton == 0 || xiOpcode_ < 0) return false;
  int pointer = 0;
  if (!XIGetClientPointer(display_, None, &pointer)) return false;
  Window root = 0, child = 0;
  double rootX = 0, rootY = 0, winX = 0, winY = 0;
  XIButtonState buttons{};
  XIModifierState mods{};
  XIGroupState group{};
  bool down = false;
  if (XIQueryPointer(display_, pointer, DefaultRootWindow(display_), &root, &child, &rootX, &rootY,
                     &winX, &winY, &buttons, &mods, &group)) {
    down = xButton < buttons.mask_len * 8 && XIMaskIsSet(buttons.mask, xButton);
  }
  XFree(buttons.mask);
  return down;
}

}  // namespace tarvel::platform
