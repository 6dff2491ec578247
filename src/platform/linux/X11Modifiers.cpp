/*
 * Finds out which modifier bits the server currently gives to Super, Alt, Num Lock and Scroll
 * Lock, and computes grab masks from them. `read` takes a snapshot that does not follow later
 * mapping changes. `maskOf` translates a hot key's modifiers, while `locks` and `lockVariants`
 * cover the lock bits to be ignored in events and enumerated in grabs.
 */
#include "platform/linux/X11Modifiers.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "platform/HotKeyService.h"

namespace tarvel::platform {

namespace {

// The modifier mask (Mod1Mask ... Mod5Mask, or Shift, Lock, Control) holding a key.
unsigned maskHolding(Display* display, XModifierKeymap* map, KeySym keysym) {
  KeyCode code = XKeysymToKeycode(display, keysym);
  // Code 0 also fills the unused slots of the map, so searching for it would match an empty slot.
  if (code == 0 || !map) return 0;
  // The map has eight rows of `max_keypermod` codes, and the row number is the bit number: a key
  // in row 6 gives 0x40, Mod4Mask.
  for (int modifier = 0; modifier < 8; ++modifier)
    for (int i = 0; i < map->max_keypermod; ++i)
      if (map->modifiermap[modifier * map->max_keypermod + i] == code) return 1u << modifier;
  return 0;
}

}  // namespace

X11Modifiers X11Modifiers::read(Display* display) {
  X11Modifiers modifiers;
  XModifierKeymap* map = XGetModifierMapping(display);
  modifiers.command = maskHolding(display, map, XK_Super_L);
  modifiers.option = maskHolding(display, map, XK_Alt_L);
  modifiers.numLock = maskHolding(display, map, XK_Num_Lock);
  modifiers.scrollLock = maskHolding(display, map, XK_Scroll_Lock);
  if (map) XFreeModifiermap(map);
  return modifiers;
}

unsigned X11Modifiers::maskOf(std::uint32_t hotKeyModifiers, bool& valid) const {
  unsigned mask = 0;
  valid = true;
  if (hotKeyModifiers & hotKeyModifier::kShift) mask |= ShiftMask;
  if (hotKeyModifiers & hotKeyModifier::kControl) mask |= ControlMask;
  if (hotKeyModifiers & hotKeyModifier::kCommand) {
    // Adding a zero mask would silently yield a combination with fewer modifiers, so the caller is
    // told through `valid`.
    if (!command) valid = false;
    mask |= command;
  }
  if (hotKeyModifiers & hotKeyModifier::kOption) {
    if (!option) valid = false;
    mask |= option;
  }
  return mask;
}

unsigned X11Modifiers::locks() const {
  return LockMask | numLock | scrollLock;
}

std::vector<unsigned> X11Modifiers::lockVariants() const {
  std::vector<unsigned> bits;
  // Unmapped locks and locks sharing a bit are left out, otherwise the same mask would be listed
  // more than once.
  for (unsigned lock : {static_cast<unsigned>(LockMask), numLock, scrollLock}) {
    bool seen = false;
    for (unsigned bit : bits) seen = seen || bit == lock;
    if (lock != 0 && !seen) bits.push_back(lock);
  }
  std::vector<unsigned> variants;
  // Each number picks a subset of the bits. With 0x02 and 0x10 the variants are 0, 0x02, 0x10 and
  // 0x12; three distinct locks give eight.
  for (unsigned subset = 0; subset < (1u << bits.size()); ++subset) {
    unsigned mask = 0;
    for (std::size_t i = 0; i < bits.size(); ++i)
      if (subset & (1u << i)) mask |= bits[i];
    variants.push_back(mask);
  }
  return variants;
}

}  // namespace tarvel::platform
