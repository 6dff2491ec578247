#pragma once

#include <cstdint>

#include "platform/Geometry.h"

namespace tarvel::platform {

// Modifier flag bits, as the event flags of the current input state report them.
namespace modifier {
constexpr std::uint64_t kCapsLock = 0x10000;
constexpr std::uint64_t kShift = 0x20000;
constexpr std::uint64_t kControl = 0x40000;
constexpr std::uint64_t kOption = 0x80000;
constexpr std::uint64_t kCommand = 0x100000;
constexpr std::uint64_t kFunction = 0x800000;
}  // namespace modifier

// Key codes of the two Japanese keys whose state the modifier list reports.
constexpr int kKeyCodeEisu = 102;
constexpr int kKeyCodeKana = 104;

// The current pointer, keyboard and button state.
class InputState {
 public:
  virtual ~InputState() = default;
  // Pointer position in global top-left coordinates (y grows downward), in points.
  virtual Point cursorLocation() const = 0;
  virtual std::uint64_t modifierFlags() const = 0;
  virtual bool isKeyDown(int keyCode) const = 0;
  // Button 0 is the left, 1 the right, 2 the middle button, 3 to 7 the others.
  virtual bool isButtonDown(int button) const = 0;
};

}  // namespace tarvel::platform
