#pragma once

#include <cstdint>
#include <vector>

struct _XDisplay;

namespace tarvel::platform {

// Where the server's modifier map puts the keys that matter for grabs: command is the
// modifier holding Super_L, option the one holding Alt_L; Num Lock, Caps Lock and (when
// mapped) Scroll Lock are the locks a grab must ignore.
struct X11Modifiers {
  unsigned command = 0;
  unsigned option = 0;
  unsigned numLock = 0;
  unsigned scrollLock = 0;

  static X11Modifiers read(_XDisplay* display);
  // The X modifier mask of a hot-key mask (platform::hotKeyModifier bits); none (0 in
  // `valid`) when a modifier it needs is not mapped.
  unsigned maskOf(std::uint32_t hotKeyModifiers, bool& valid) const;
  // Every combination of the lock modifiers, the empty one first.
  std::vector<unsigned> lockVariants() const;
  // The lock modifiers together.
  unsigned locks() const;
};

}  // namespace tarvel::platform
