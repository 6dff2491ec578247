// gtest comes before the X11 headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>
// clang-format off
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
// clang-format on

#include "platform/linux/DesktopTestSupport.h"
#include "platform/linux/X11InputState.h"
#include "platform/linux/X11InputSynthesis.h"

namespace tarvel::platform {
namespace {

using test::runProgram;

// A single-bit row for each of the five masks pins it to its flag, with Mod1 as option and Mod4 as
// command. The last row sets all five at once, so a mapping that stopped at its first match would
// fail there.
TEST(X11InputState, ModifierMasksMapOntoTheFlagBits) {
  struct Case {
    unsigned int state;
    std::uint64_t flags;
  } cases[] = {
      {0, 0},
      {ControlMask, modifier::kControl},
      {ShiftMask, modifier::kShift},
      {Mod1Mask, modifier::kOption},
      {Mod4Mask, modifier::kCommand},
      {LockMask, modifier::kCapsLock},
      {Mod2Mask | Button1Mask, 0},  // NumLock and buttons are no modifiers
      {ControlMask | ShiftMask | Mod1Mask | Mod4Mask | LockMask,
       modifier::kControl | modifier::kShift | modifier::kOption | modifier::kCommand |
           modifier::kCapsLock},
  };
  for (const Case& c : cases) EXPECT_EQ(modifierFlagsFromXState(c.state), c.flags) << c.state;
}

// Buttons count from 0 here with right before middle, while X counts from 1 with middle before
// right, so 1 maps to 3 and 2 maps to 2. X uses 4 to 7 for scrolling, which is why button 3 jumps
// to 8 and button 7 ends at 12.
TEST(X11InputState, ButtonNumbersFollowLeftRightMiddle) {
  EXPECT_TRUE(isButtonDownInXState(Button1Mask, 0));
  EXPECT_TRUE(isButtonDownInXState(Button3Mask, 1));
  EXPECT_TRUE(isButtonDownInXState(Button2Mask, 2));
  EXPECT_FALSE(isButtonDownInXState(Button2Mask, 1));
  // The X state word has bits for buttons 1 to 5 alone. Button 3 is X button 8 and has no bit, so
  // it reads as up even when both wheel bits are set.
  EXPECT_FALSE(isButtonDownInXState(Button4Mask | Button5Mask, 3));
  EXPECT_EQ(xButtonOfButton(0), 1);
  EXPECT_EQ(xButtonOfButton(1), 3);
  EXPECT_EQ(xButtonOfButton(2), 2);
  EXPECT_EQ(xButtonOfButton(3), 8);
  EXPECT_EQ(xButtonOfButton(7), 12);
  // The range ends at 7. Numbers on either side of it give 0, which is no X button.
  EXPECT_EQ(xButtonOfButton(8), 0);
  EXPECT_EQ(xButtonOfButton(-1), 0);
}

// These tests drive a real X server through xdotool, a separate process. Keys and buttons held
// that way are state of the server, not of the test object, and outlast a test that ends early.
class X11InputStateOnDisplay : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_DESKTOP();
    if (!test::haveProgram("xdotool")) GTEST_SKIP() << "xdotool missing";
  }
  void TearDown() override {
    // gtest runs TearDown even after SetUp has skipped the test, so both conditions are asked
    // again. Releasing what is held matters because a failed ASSERT leaves a test at once, and a
    // ctrl still down would break the next test that expects no modifiers.
    if (test::desktopAvailable() && test::haveProgram("xdotool"))
      runProgram(
          {"xdotool", "keyup", "ctrl", "shift", "super", "alt", "mouseup", "1", "mouseup", "3"});
  }
};

TEST_F(X11InputStateOnDisplay, CursorFollowsThePointer) {
  X11InputState input;
  ASSERT_EQ(runProgram({"xdotool", "mousemove", "123", "45"}), 0);
  Point cursor = input.cursorLocation();
  EXPECT_DOUBLE_EQ(cursor.x, 123);
  EXPECT_DOUBLE_EQ(cursor.y, 45);
}

// One object is asked before, during and after the presses, so a reading it keeps must not survive
// into the next step. The flags are compared for equality, which also catches a modifier that
// should not be down.
TEST_F(X11InputStateOnDisplay, HeldKeysAndButtonsAreReported) {
  X11InputState input;
  EXPECT_EQ(input.modifierFlags(), 0u);
  EXPECT_FALSE(input.isButtonDown(0));
  ASSERT_EQ(runProgram({"xdotool", "keydown", "ctrl", "keydown", "super", "mousedown", "1"}), 0);
  EXPECT_EQ(input.modifierFlags(), modifier::kControl | modifier::kCommand);
  EXPECT_TRUE(input.isButtonDown(0));
  EXPECT_FALSE(input.isButtonDown(1));
  // X button 3 is the right button, number 1 here, so the two button answers swap while both
  // modifiers go away.
  ASSERT_EQ(
      runProgram({"xdotool", "mouseup", "1", "mousedown", "3", "keyup", "ctrl", "keyup", "super"}),
      0);
  EXPECT_EQ(input.modifierFlags(), 0u);
  EXPECT_FALSE(input.isButtonDown(0));
  EXPECT_TRUE(input.isButtonDown(1));
  EXPECT_FALSE(input.isButtonDown(3));
  EXPECT_FALSE(input.isKeyDown(kKeyCodeEisu));
}

// A context record asks for the cursor, the modifiers, two keys and eight buttons: one
// reading of the server serves them all.
TEST_F(X11InputStateOnDisplay, TheCallsOfOneMomentShareOneReading) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  X11InputState input;
  // NextRequest gives the serial number that Xlib will assign to the next request on this
  // connection. Reading it sends nothing, so differences between two readings count the requests
  // made in between.
  unsigned long before = NextRequest(display);
  input.cursorLocation();
  unsigned long afterFirst = NextRequest(display);
  EXPECT_GT(afterFirst, before);
  EXPECT_LE(afterFirst - before, 2u) << "at most the pointer and the keymap";
  input.modifierFlags();
  input.isKeyDown(kKeyCodeEisu);
  input.isKeyDown(kKeyCodeKana);
  for (int button = 0; button < 8; ++button) input.isButtonDown(button);
  input.cursorLocation();
  // If the count stood at 500 before the first call, it may be 501 or 502 after it, and the twelve
  // calls that follow must leave it there. The check above that it grew at all shows that the
  // input state really uses this connection.
  EXPECT_EQ(NextRequest(display), afterFirst);
}

// The held eisu and kana keys are found by their key codes, looked up once: a keymap that
// gains the eisu key later (a spare key code bound to it) is taken up once GDK reports it.
TEST_F(X11InputStateOnDisplay, KeysBoundLaterAreSeenAfterTheKeymapChange) {
  if (!test::haveProgram("xmodmap")) GTEST_SKIP() << "xmodmap missing";
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  KeyCode spare = 0;
  // X key codes lie between 8 and 255. The search stops at the first code without a symbol in
  // group 0, level 0, and leaves spare at 0, which is no valid key code, if there is none.
  for (int code = 255; code > 8 && !spare; --code)
    if (XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0) == NoSymbol)
      spare = static_cast<KeyCode>(code);
  ASSERT_NE(spare, 0) << "no unbound key code";
  std::string code = std::to_string(spare);
  X11InputState input;
  // Asking before the key is bound makes the object look it up and miss. The later answer can be
  // true only if that lookup is done again.
  ASSERT_FALSE(input.isKeyDown(kKeyCodeEisu)) << "the keymap has an eisu key already";

  bool changed = false;
  // The unary plus turns the lambda into the plain function pointer that G_CALLBACK needs. The
  // handler writes through the address of a local variable, so it has to be disconnected before
  // the test returns.
  gulong handler = g_signal_connect(
      gdk_keymap_get_for_display(gdk_display_get_default()), "keys-changed",
      G_CALLBACK(+[](GdkKeymap*, gpointer flag) { *static_cast<bool*>(flag) = true; }), &changed);
  ASSERT_EQ(runProgram({"xmodmap", "-e", "keycode " + code + " = Eisu_toggle"}), 0);
  // GDK emits the signal from the main loop, which nothing else runs here. Pending events are
  // drained without blocking, then the loop sleeps 10 ms, for at most 200 rounds or about two
  // seconds.
  for (int i = 0; i < 200 && !changed; ++i) {
    while (g_main_context_iteration(nullptr, false)) {
    }
    if (!changed) g_usleep(10000);
  }
  g_signal_handler_disconnect(gdk_keymap_get_for_display(gdk_display_get_default()), handler);
  // Answers are stored and checked after the key code is unbound again, since an ASSERT before
  // that would leave the binding on the server. The starting values are the failing ones, so a key
  // press that did not happen cannot pass.
  bool down = false, upAgain = true;
  if (changed && runProgram({"xdotool", "keydown", code}) == 0) {
    down = input.isKeyDown(kKeyCodeEisu);
    runProgram({"xdotool", "keyup", code});
    upAgain = input.isKeyDown(kKeyCodeEisu);
  }
  runProgram({"xmodmap", "-e", "keycode " + code + " ="});
  ASSERT_TRUE(changed) << "GDK reported no keymap change";
  EXPECT_TRUE(down);
  EXPECT_FALSE(upAgain);
}

// What this process sends to the server before asking (here synthesised motion) is in
// the next answer, however soon it comes.
TEST_F(X11InputStateOnDisplay, OwnInputIsSeenAtOnce) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  X11Keyboard keyboard(display);
  X11InputSynthesis synthesis(gdk_display_get_default(), keyboard);
  X11InputState input;
  synthesis.moveMouse(Point{200, 100});
  EXPECT_DOUBLE_EQ(input.cursorLocation().x, 200);
  // The second move follows a reading directly, with no turn of the main loop in between. An
  // answer kept from the first move would still say 200, 100.
  synthesis.moveMouse(Point{300, 150});
  Point cursor = input.cursorLocation();
  EXPECT_DOUBLE_EQ(cursor.x, 300);
  EXPECT_DOUBLE_EQ(cursor.y, 150);
}

}  // namespace
}  // namespace tarvel::platform
