// gtest comes before the X11 headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>
// clang-format off
#include <gdk/gdkx.h>
// clang-format on

#include "platform/linux/DesktopTestSupport.h"
#include "platform/linux/X11Keyboard.h"
#include "platform/linux/XkbKeyNames.h"
#include "platform/sim/SimKeyboard.h"

namespace tarvel::platform {
namespace {

TEST(XkbKeyNames, KeysAreNamedByTheirPosition) {
  struct Case {
    int code;
    const char* name;
  } cases[] = {{0, "AC01"},   {49, "SPCE"},  {36, "RTRN"}, {55, "LWIN"}, {56, "LFSH"},
               {58, "LALT"},  {59, "LCTL"},  {93, "AE13"}, {94, "AB11"}, {102, "HJCV"},
               {104, "HNGL"}, {122, "FK01"}, {126, "UP"},  {10, "LSGT"}, {50, "TLDE"}};
  for (const auto& c : cases) EXPECT_STREQ(xkbKeyNameOfKeyCode(c.code), c.name) << c.code;
  for (int code : {-1, 52, 63, 128, 65535}) EXPECT_EQ(xkbKeyNameOfKeyCode(code), nullptr) << code;
}

// The simulated keyboard stands for Xvfb's: both must give the same keys and characters.
TEST(X11Keyboard, MatchesTheSimulatedKeyboardUnderXvfb) {
  SKIP_WITHOUT_DESKTOP();
  X11Keyboard keyboard(gdk_x11_display_get_xdisplay(gdk_display_get_default()));
  SimKeyboard simulated;
  EXPECT_EQ(keyboard.xKeyCodeOf(0), 38u);
  EXPECT_EQ(keyboard.xKeyCodeOf(49), 65u);
  EXPECT_EQ(keyboard.xKeyCodeOf(55), 133u);
  EXPECT_EQ(keyboard.xKeyCodeOf(128), 0u);
  for (int code = -1; code <= 128; ++code) {
    EXPECT_EQ(keyboard.xKeyCodeOf(code) != 0, simulated.hasKey(code)) << code;
    EXPECT_EQ(keyboard.characterOfKey(code), simulated.characterOfKey(code)) << code;
  }
  keyboard.reload();
  EXPECT_EQ(keyboard.characterOfKey(81), u'=');
}

}  // namespace
}  // namespace tarvel::platform
