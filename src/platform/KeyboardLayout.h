#pragma once

#include <optional>

namespace tarvel::platform {

// The current keyboard layout, read by virtual key code (0 to 127; other codes are no
// key). Main thread only.
class KeyboardLayout {
 public:
  virtual ~KeyboardLayout() = default;
  // The character the key gives when pressed alone (first level, no modifiers), as one
  // UTF-16 unit; none for a key without one, or no such key.
  virtual std::optional<char16_t> characterOfKey(int keyCode) const = 0;
};

}  // namespace tarvel::platform
