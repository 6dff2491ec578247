#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Geometry.h"

namespace tarvel::platform {

enum class MouseButton { Left = 0, Right = 1, Middle = 2 };

// One synthesized key event: a virtual key code (0 to 127) going down or up.
struct KeyStroke {
  int keyCode = 0;
  bool down = true;
};

// Synthetic mouse and keyboard input, as if the user had moved, clicked and typed.
// Points are global top-left coordinates (origin at the top left of the first screen, y
// growing downward). Each call hands its events to the desktop before it returns. Main
// thread only.
class InputSynthesis {
 public:
  virtual ~InputSynthesis() = default;
  virtual void moveMouse(Point point) = 0;
  // A button goes down at the point, with the click count the receiver should see (where
  // the desktop carries one) and modifier flags (platform::modifier bits) held for it.
  virtual void mouseDown(MouseButton button, Point point, std::int64_t clickCount,
                         std::uint64_t modifierFlags) = 0;
  virtual void mouseUp(MouseButton button, Point point) = 0;
  // Blocks the calling thread for a press time (seconds, 0 or more).
  virtual void wait(double seconds) = 0;
  // Key events, in order, for the application with this process id, or for whatever has
  // the keyboard focus when there is none. Keys that are no key on this keyboard are left
  // out. False when that application could not be made to take the keys: nothing was
  // posted then.
  virtual bool postKeys(std::optional<std::int32_t> processIdentifier,
                        const std::vector<KeyStroke>& strokes) = 0;
};

}  // namespace tarvel::platform
