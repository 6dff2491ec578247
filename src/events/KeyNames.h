#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/KeyboardLayout.h"

namespace tarvel {

// Key names and typed characters to virtual key codes, for hot keys and typed keys.
class KeyNames {
 public:
  static constexpr std::uint16_t kNoKey = 0xFFFF;

  // The layout is read once, at the first lookup; none gives an empty layout table.
  explicit KeyNames(const platform::KeyboardLayout* layout) : layout_(layout) {}

  // The key code of a key name (matched lower-cased: "space", "f1", "keypad enter", ...)
  // or else of the one character (one UTF-16 unit, case kept) the current layout gives
  // for a key pressed alone; kNoKey when the text names no key. Later layout changes are
  // not seen.
  std::uint16_t NSStringToKeyCode(const std::string& text);

 private:
  void buildTables();

  const platform::KeyboardLayout* layout_;
  bool built_ = false;
  std::unordered_map<std::string, std::uint16_t> keyNameTable_;
  std::unordered_map<char16_t, std::uint16_t> layoutCharacterTable_;
};

}  // namespace tarvel
