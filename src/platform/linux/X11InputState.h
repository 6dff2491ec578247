#pragma once

#include <gdk/gdk.h>

#include <cstdint>

#include "platform/InputState.h"

struct _XDisplay;

namespace tarvel::platform {

// The modifier flags for an X11 key and button state mask: Control, Shift, Mod1 (Alt) as
// option, Mod4 (Super) as command, Lock as caps lock. X11 has no function-key modifier.
std::uint64_t modifierFlagsFromXState(unsigned int state);
// Whether a button (0 left, 1 right, 2 middle) is down in an X11 state mask. Only those
// three have mask bits (Button4 and Button5 are the scroll wheel).
bool isButtonDownInXState(unsigned int state, int button);
// The X11 button number of the platform's button numbering (0 left, 1 right, 2 middle,
// 3 to 7 the extra buttons X11 numbers from 8), 0 for none.
int xButtonOfButton(int button);

// Pointer, modifier and button state read from the X server at each call
// (XQueryPointer; the extra buttons through the X Input extension when the server has it).
// The JIS eisu and kana keys are read from the keymap (XQueryKeymap). Main thread only,
// on the X11 display behind the GDK display it is given (the default one when null).
class X11InputState : public InputState {
 public:
  explicit X11InputState(GdkDisplay* display = nullptr);

  Point cursorLocation() const override;
  std::uint64_t modifierFlags() const override;
  bool isKeyDown(int keyCode) const override;
  bool isButtonDown(int button) const override;

 private:
  struct PointerState {
    bool valid = false;
    int rootX = 0;
    int rootY = 0;
    unsigned int mask = 0;
  };
  PointerState queryPointer() const;

  GdkDisplay* gdkDisplay_;
  _XDisplay* display_;  // the X11 display (Xlib's Display)
  int xiOpcode_ = -1;   // the X Input extension's major opcode, -1 when absent
};

}  // namespace tarvel::platform
