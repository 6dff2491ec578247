/*
 * Builds two tables from the server's keymap, indexed by virtual key code: the X key code and the
 * active layout of each key. `reload` fills them and the lookups only read them, so a change of
 * layout or keymap shows only after the next `reload`. Failure at any step leaves the object
 * usable but with no keys.
 */
#include "platform/linux/X11Keyboard.h"

#include <X11/Xlib-xcb.h>
#include <xkbcommon/xkbcommon-x11.h>

#include "platform/linux/XkbKeyNames.h"

namespace tarvel::platform {

X11Keyboard::X11Keyboard(_XDisplay* display) : display_(display) {
  context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  reload();
}

X11Keyboard::~X11Keyboard() {
  if (keymap_) xkb_keymap_unref(keymap_);
  if (context_) xkb_context_unref(context_);
}

void X11Keyboard::reload() {
  // Cleared before anything can fail, so an early return leaves no codes from the old keymap.
  keyCodes_.fill(0);
  layouts_.fill(0);
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = nullptr;
  if (!context_ || !display_) return;
  xcb_connection_t* connection = XGetXCBConnection(display_);
  if (!connection) return;
  // Sets up the XKB extension on this connection for libxkbcommon (once is enough; it
  // answers the same again).
  if (!xkb_x11_setup_xkb_extension(
          connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
          XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
    return;
  std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
  if (device < 0) return;
  keymap_ =
      xkb_x11_keymap_new_from_device(context_, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap_) return;
  // May be null; the key codes are still filled in then, and every layout stays at 0, the first
  // one.
  xkb_state* state = xkb_x11_state_new_from_device(keymap_, connection, device);
  for (int code = 0; code < 128; ++code) {
    const char* name = xkbKeyNameOfKeyCode(code);
    if (!name) continue;
    xkb_keycode_t key = xkb_keymap_key_by_name(keymap_, name);
    if (key == XKB_KEYCODE_INVALID) continue;
    keyCodes_[code] = key;
    if (state) layouts_[code] = xkb_state_key_get_layout(state, key);
  }
  if (state) xkb_state_unref(state);
}

unsigned X11Keyboard::xKeyCodeOf(int keyCode) const {
  if (keyCode < 0 || keyCode >= 128) return 0;
  return keyCodes_[keyCode];
}

std::optional<char16_t> X11Keyboard::characterOfKey(int keyCode) const {
  unsigned key = xKeyCodeOf(keyCode);
  if (key == 0 || !keymap_) return std::nullopt;
  // A nonzero key proves that `keyCode` is within 0 to 127, so the index is in range.
  xkb_layout_index_t layout = layouts_[keyCode];
  if (layout == XKB_LAYOUT_INVALID) return std::nullopt;
  const xkb_keysym_t* symbols = nullptr;
  // Level 0 is the unshifted one. The symbols belong to the keymap and are not freed; a key with
  // none or several there has no single character.
  int count = xkb_keymap_key_get_syms_by_level(keymap_, key, layout, 0, &symbols);
  if (count != 1) return std::nullopt;
  std::uint32_t character = xkb_keysym_to_utf32(symbols[0]);
  // Zero means the symbol has no character, as for arrow keys. Surrogates and values above 0xFFFF
  // do not fit one `char16_t`.
  if (character == 0 || character > 0xFFFF || (character >= 0xD800 && character < 0xE000))
    return std::nullopt;
  return static_cast<char16_t>(character);
}

}  // namespace tarvel::platform
