/*
 * Converts between plain text and percent escapes in a chosen encoding. Encoding and decoding both
 * work on runs: neighbouring characters or escapes are collected and passed to encodeText or
 * decodeText in one piece, and the rest is copied directly. The variants that take a name only
 * translate it to an identifier first. One run that cannot be converted makes the whole call
 * return no value, so partial output is never seen.
 */
#include "commands/text/UrlEscaping.h"

#include <cstring>

#include "values/HexDigits.h"

namespace tarvel {

namespace {

bool isKeptUnescaped(unsigned char c) {
  // strchr also finds the terminating zero of its string, so without the test for 0 a NUL
  // character would count as kept.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != 0 && std::strchr("-_.!~*'()", c) != nullptr);
}

bool isEscapeAt(const std::string& text, std::size_t i) {
  // Both digits must lie inside the text: with "%4" at the end, i + 2 equals the size and the "%"
  // is treated as an ordinary character.
  return text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
         hexDigitValue(text[i + 2]) >= 0;
}

std::optional<std::string> unescape(const std::string& text, bool plusAsSpace,
                                    std::uint32_t encoding) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (!isEscapeAt(text, i)) {
      // Only a literal "+" turns into a space. One written as "%2B" takes the decoding path below,
      // so in UTF-8 it comes out as a plus.
      out.push_back(plusAsSpace && text[i] == '+' ? ' ' : text[i]);
      ++i;
      continue;
    }
    // A whole run of escapes is decoded at once: one character may take several bytes.
    std::string bytes;
    while (i < text.size() && isEscapeAt(text, i)) {
      // "%E3" gives 14 * 16 + 3 = 227, the byte 0xE3. In UTF-8, "%E3%81%82" is one character, and
      // decoding its first byte alone would fail.
      bytes.push_back(
          static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2])));
      i += 3;
    }
    auto decoded = decodeText(bytes, encoding);
    if (!decoded) return std::nullopt;
    out += *decoded;
  }
  return out;
}

}  // namespace

std::optional<std::string> encodeURIComponent(const std::string& text, std::uint32_t encoding) {
  // Checked up front because a text with nothing to escape never reaches encodeText and would
  // otherwise succeed under an unknown encoding.
  if (encoding == kInvalidEncoding) return std::nullopt;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  std::size_t i = 0;
  while (i < text.size()) {
    if (isKeptUnescaped(static_cast<unsigned char>(text[i]))) {
      out.push_back(text[i++]);
      continue;
    }
    // A run of characters to escape is encoded at once, so that an encoding with shift
    // states writes its escape sequences once per run.
    std::size_t runEnd = i;
    while (runEnd < text.size() && !isKeptUnescaped(static_cast<unsigned char>(text[runEnd])))
      ++runEnd;
    // Runs end only at kept ASCII characters or the end of the text, so a multi-byte UTF-8
    // character is never split between two calls.
    auto bytes = encodeText(std::string_view(text).substr(i, runEnd - i), encoding);
    if (!bytes) return std::nullopt;
    // Every byte of the encoded run is escaped, even one that equals an ASCII letter, since in
    // encodings such as Shift JIS it can be the second half of a character.
    for (unsigned char byte : *bytes) {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
    i = runEnd;
  }
  return out;
}

std::optional<std::string> encodeURIComponentWithEncodingName(const std::string& text,
                                                              const std::string& encodingName) {
  return encodeURIComponent(text, encodingNameToEncodingNumber(encodingName));
}

std::optional<std::string> decodeURIComponent(const std::string& text, std::uint32_t encoding) {
  if (encoding == kInvalidEncoding) return std::nullopt;
  return unescape(text, true, encoding);
}

std::optional<std::string> decodeURIComponentWithEncodingName(const std::string& text,
                                                              const std::string& encodingName) {
  return decodeURIComponent(text, encodingNameToEncodingNumber(encodingName));
}

std::optional<std::string> replacingPercentEscapes(const std::string& text) {
  return unescape(text, false, kUtf8Encoding);
}

}  // namespace tarvel
