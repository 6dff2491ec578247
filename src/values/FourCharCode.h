#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel {

// A four-character code, compared as the 32-bit number whose most significant byte is
// the first character.
using FourCharCode = std::uint32_t;

constexpr FourCharCode fourCharCode(std::string_view text) {
  FourCharCode code = 0;
  for (int i = 0; i < 4; ++i) {
    unsigned char c = i < static_cast<int>(text.size()) ? static_cast<unsigned char>(text[i]) : ' ';
    code = (code << 8) | c;
  }
  return code;
}

inline std::string fourCharCodeText(FourCharCode code) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((code >> (8 * (3 - i))) & 0xFF);
  return text;
}

namespace codes {
constexpr FourCharCode kMissingValue = fourCharCode("msng");
constexpr FourCharCode kDirectObject = fourCharCode("----");
constexpr FourCharCode kUserFields = fourCharCode("usrf");
}  // namespace codes

}  // namespace tarvel
