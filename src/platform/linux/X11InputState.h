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

// Pointer, modifier and button state read from the X server, none of which it announces
// to a client that does not grab the input: one XIQueryPointer gives position, modifiers
// and every button (XQueryPointer without the X Input extension, then without the extra
// buttons), and QueryKeymap the JIS eisu and kana keys when the keymap has them, asked
// for in the same round trip (the keymap request goes out through XCB before the pointer
// query, whose answer then finds the keymap's waiting). The keys' codes are looked up once
// and again after GDK reports a changed keymap. The calls that describe one moment (a context
// record asks for the cursor, the modifiers, two keys and eight buttons) share one reading: it is
// reused while it is at most a millisecond old and nothing else has been sent to the server since,
// so that anything this process does to the input (a synthesised key) is seen at once. Main thread
// only, on the X11 display behind the GDK display it is given (the default one when null).
class X11InputState : public InputState {
 public:
  explicit X11InputState(GdkDisplay* display = nullptr);
  ~X11InputState() override;
  X11InputState(const X11InputState&) = delete;
  X11InputState& operator=(const X11InputState&) = delete;

  Point cursorLocation() const override;
  std::uint64_t modifierFlags() const override;
  bool isKeyDown(int keyCode) const override;
  bool isButtonDown(int button) const override;

 private:
  struct Reading {
    int rootX = 0;
    int rootY = 0;
    unsigned int mask = 0;        // core state: modifiers and buttons 1 to 5
    std::uint32_t buttons = 0;    // bit n: X button n is down (0 to 31)
    unsigned char keys[32] = {};  // XQueryKeymap's bit vector
    std::int64_t takenAt = 0;     // g_get_monotonic_time
    unsigned long nextRequest = 0;
  };
  const Reading& current() const;
  void read(Reading& reading) const;
  // The X key code of the eisu or kana key, 0 when the keymap has none.
  unsigned char keyCodeOf(int keyCode) const;
  static void keysChanged(GdkKeymap*, gpointer self);

  GdkDisplay* gdkDisplay_;
  _XDisplay* display_;      // the X11 display (Xlib's Display)
  int xiOpcode_ = -1;       // the X Input extension's major opcode, -1 when absent
  int clientPointer_ = -1;  // the X Input master pointer of this client
  mutable Reading reading_;
  mutable bool haveReading_ = false;
  mutable unsigned char eisuCode_ = 0;
  mutable unsigned char kanaCode_ = 0;
  mutable bool keyCodesKnown_ = false;
  unsigned long keysChangedHandler_ = 0;
};

}  // namespace tarvel::platform
