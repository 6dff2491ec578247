#pragma once

namespace tarvel::platform {

// The XKB key name (as "AC01", "SPCE") of the key at the position a virtual key code
// stands for, or null for a code that names no key here (codes outside 0 to 127, unused
// codes, the fn key).
const char* xkbKeyNameOfKeyCode(int keyCode);

}  // namespace tarvel::platform
