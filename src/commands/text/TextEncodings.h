#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel {

// Text encodings by the platform's identifiers.
inline constexpr std::uint32_t kUtf8Encoding = 0x08000100;
inline constexpr std::uint32_t kUtf16Encoding = 0x0100;
inline constexpr std::uint32_t kEucJpEncoding = 0x0920;
inline constexpr std::uint32_t kShiftJisEncoding = 0x0A01;
inline constexpr std::uint32_t kIso2022JpEncoding = 0x0622;
inline constexpr std::uint32_t kInvalidEncoding = 0xFFFFFFFF;

// "utf-8", "sjis", "jis", ... (any letter case) to the identifier; kInvalidEncoding for a
// name outside the table.
std::uint32_t encodingNameToEncodingNumber(const std::string& name);

// The bytes of a UTF-8 text in an encoding (UTF-16 is written big-endian, without a byte
// order mark). No value when a character has no form in the encoding or the encoding is
// unknown. Invalid UTF-8 in the text reads as U+FFFD.
std::optional<std::string> encodeText(std::string_view text, std::uint32_t encoding);

// Bytes in an encoding to UTF-8 text; no value when they are not valid in it. UTF-16
// honours a byte order mark and is otherwise read big-endian.
std::optional<std::string> decodeText(std::string_view bytes, std::uint32_t encoding);

}  // namespace tarvel
