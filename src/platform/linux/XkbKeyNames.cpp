#include "platform/linux/XkbKeyNames.h"

namespace tarvel::platform {

namespace {

// By virtual key code: the keys are named by where they sit on the keyboard, so the
// table holds for every layout. Unused codes and the fn key are empty.
constexpr const char* kNames[128] = {
    "AC01",  "AC02", "AC03",  "AC04", "AC06",  "AC05",  "AB01",  "AB02",  // 0 a s d f h g z x
    "AB03",  "AB04", "LSGT",  "AB05", "AD01",  "AD02",  "AD03",  "AD04",  // 8 c v (iso) b q w e r
    "AD06",  "AD05", "AE01",  "AE02", "AE03",  "AE04",  "AE06",  "AE05",  // 16 y t 1 2 3 4 6 5
    "AE12",  "AE09", "AE07",  "AE11", "AE08",  "AE10",  "AD12",  "AD09",  // 24 = 9 7 - 8 0 ] o
    "AD07",  "AD11", "AD08",  "AD10", "RTRN",  "AC09",  "AC07",  "AC11",  // 32 u [ i p return l j '
    "AC08",  "AC10", "BKSL",  "AB08", "AB10",  "AB06",  "AB07",  "AB09",  // 40 k ; \ , / n m .
    "TAB",   "SPCE", "TLDE",  "BKSP", nullptr, "ESC",   "RWIN",  "LWIN",  // 48 tab space ` delete
    "LFSH",  "CAPS", "LALT",  "LCTL", "RTSH",  "RALT",  "RCTL",  nullptr,  // 56 modifiers, fn
    "FK17",  "KPDL", nullptr, "KPMU", nullptr, "KPAD",  nullptr, "NMLK",   // 64 f17 keypad
    "VOL+",  "VOL-", "MUTE",  "KPDV", "KPEN",  nullptr, "KPSU",  "FK18",   // 72 volume, keypad
    "FK19",  "KPEQ", "KP0",   "KP1",  "KP2",   "KP3",   "KP4",   "KP5",    // 80 f19 keypad
    "KP6",   "KP7",  "FK20",  "KP8",  "KP9",   "AE13",  "AB11",  "KPCO",   // 88 keypad, f20, jis
    "FK05",  "FK06", "FK07",  "FK03", "FK08",  "FK09",  "HJCV",  "FK11",   // 96 f keys, eisu
    "HNGL",  "FK13", "FK16",  "FK14", nullptr, "FK10",  "COMP",  "FK12",   // 104 kana, f keys, menu
    nullptr, "FK15", "INS",   "HOME", "PGUP",  "DELE",  "FK04",  "END",    // 112 f15 help home ...
    "FK02",  "PGDN", "FK01",  "LEFT", "RGHT",  "DOWN",  "UP",    nullptr,  // 120 f2 arrows
};

}  // namespace

const char* xkbKeyNameOfKeyCode(int keyCode) {
  if (keyCode < 0 || keyCode >= 128) return nullptr;
  return kNames[keyCode];
}

}  // namespace tarvel::platform
