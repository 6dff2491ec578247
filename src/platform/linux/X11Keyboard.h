#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/KeyboardLayout.h"

struct _XDisplay;
struct xkb_context;
struct xkb_keymap;

namespace tarvel::platform {

// The X server's keyboard through XKB (libxkbcommon-x11): virtual key codes resolved by
// key position to the server's key codes, and the characters of the current layout.
// Reads the keymap when created and again at `reload` (after a keymap change). Main
// thread only.
class X11Keyboard : public KeyboardLayout {
 public:
  explicit X11Keyboard(_XDisplay* display);
  ~X11Keyboard() override;
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  // The character at the first level of the current group, without modifiers.
  std::optional<char16_t> characterOfKey(int keyCode) const override;
  // The X key code at the position of a virtual key code; 0 when this keyboard has no
  // key there.
  unsigned xKeyCodeOf(int keyCode) const;
  void reload();

 private:
  _XDisplay* display_;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  std::array<std::uint32_t, 128> keyCodes_{};
  std::array<std::uint32_t, 128> layouts_{};  // the group of each key in the current state
};

}  // namespace tarvel::platform
