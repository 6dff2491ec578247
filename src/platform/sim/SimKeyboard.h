#pragma once

#include "platform/KeyboardLayout.h"

namespace tarvel::platform {

// The simulated keyboard: the keys and first-level characters of an X server's "us"
// keymap (as under Xvfb), so that tests see what the desktop gives. The keypad's operator
// keys give their characters, its digit keys none.
class SimKeyboard : public KeyboardLayout {
 public:
  std::optional<char16_t> characterOfKey(int keyCode) const override;
  // Whether the keyboard has a key at this virtual key code.
  bool hasKey(int keyCode) const;
};

}  // namespace tarvel::platform
