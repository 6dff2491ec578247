#include "commands/regex/Utf16Text.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <climits>

namespace tarvel {

namespace {
constexpr UChar32 kSubstitute = 0xFFFD;
}

void utf16FromUtf8(std::string_view text, std::u16string& out) {
  // ICU counts in int32_t; a longer text is cut rather than overflowing the count.
  const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX / 2));
  // A UTF-8 text never needs more UTF-16 units than it has bytes.
  out.resize(static_cast<std::size_t>(length));
  // Leading ASCII is widened here, faster than the converter; the converter takes the
  // rest from the first byte that is not ASCII, where a character starts anew.
  int32_t ascii = 0;
  while (ascii < length && static_cast<unsigned char>(text[ascii]) < 0x80) {
    out[ascii] = static_cast<char16_t>(text[ascii]);
    ++ascii;
  }
  if (ascii == length) return;
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data() + ascii, length - ascii, &written, text.data() + ascii,
                       length - ascii, kSubstitute, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(ascii + written) : 0);
}

std::u16string utf16FromUtf8(std::string_view text) {
  std::u16string out;
  utf16FromUtf8(text, out);
  return out;
}

std::string utf8FromUtf16(std::u16string_view text) {
  const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX / 4));
  std::string out;
  if (length == 0) return out;
  // At most three UTF-8 bytes per UTF-16 unit (a pair of units makes four bytes).
  out.resize(static_cast<std::size_t>(length) * 3);
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, text.data(), length,
                     kSubstitute, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0);
  return out;
}

}  // namespace tarvel
