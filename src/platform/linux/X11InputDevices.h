#pragma once

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include "platform/linux/X11HotKeyService.h"
#include "platform/linux/X11InputSynthesis.h"
#include "platform/linux/X11Keyboard.h"

namespace tarvel::platform {

// The X server's keyboard, hot keys and synthetic input, over one keyboard description.
struct X11InputDevices {
  explicit X11InputDevices(GdkDisplay* display)
      : keyboard(gdk_x11_display_get_xdisplay(display)),
        hotKeys(display, keyboard),
        synthesis(display, keyboard) {}

  X11Keyboard keyboard;
  X11HotKeyService hotKeys;
  X11InputSynthesis synthesis;
};

}  // namespace tarvel::platform
