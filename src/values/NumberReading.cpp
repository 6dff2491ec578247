/*
 * Reads numbers leniently from script values and narrows them without wrapping. The readers switch
 * on the value's kind and pass texts to the two parsers, which take the longest usable number at
 * the start and ignore the rest.
 */
#include "values/NumberReading.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tarvel {

namespace {
std::size_t skipSpace(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

// Both ends are tested before the cast, which is undefined for values out of range. The bound is
// 2^63, since the largest int64, one less, has no exact double.
std::int64_t truncateToInteger(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}
}  // namespace

std::int32_t clampedInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// NaN goes first because it fails both range tests and would reach the cast. In range, the cast
// cuts toward zero: -3.9 gives -3.
std::int32_t clampedInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  if (value >= std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

// Stops at the first character that is not a digit: "  -42abc" gives -42, and "1e3" gives 1,
// though realFromText reads it as 1000.
std::int64_t integerFromText(const std::string& text) {
  std::size_t i = skipSpace(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  const std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    int digit = text[i] - '0';
    // Tested before multiplying, so the sum cannot overflow. For 9223372036854775808 the last
    // digit is 8 and the value so far, 922337203685477580, exceeds (limit - 8) / 10 by one, so the
    // limit is returned. With a minus sign the result is the minimum, which is exact here.
    if (value > (limit - digit) / 10)
      return negative ? std::numeric_limits<std::int64_t>::min() : limit;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

double realFromText(const std::string& text) {
  std::size_t i = skipSpace(text);
  // Only the plain decimal form counts: no hexadecimal, "inf" or "nan" spellings.
  std::size_t j = i;
  if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
  std::size_t digitsStart = j;
  while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
  bool hasDigits = j > digitsStart;
  if (j < text.size() && text[j] == '.') {
    ++j;
    std::size_t fractionStart = j;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    hasDigits = hasDigits || j > fractionStart;
  }
  if (!hasDigits) return 0;
  if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    std::size_t expStart = k;
    while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
    // The exponent counts only if it has digits, so "2e+" is read as 2.
    if (k > expStart) j = k;
  }
  // strtod sees only the part checked above. From "0x1F" that is "0", so its own hexadecimal
  // reading never applies.
  std::string number = text.substr(i, j - i);
  return std::strtod(number.c_str(), nullptr);
}

std::optional<std::int64_t> readInteger(const ScriptValue& value) {
  switch (value.kind()) {
    case ScriptValue::Kind::Integer:
    case ScriptValue::Kind::Boolean:
      return value.integerValue();
    case ScriptValue::Kind::Real:
      return truncateToInteger(value.realValue());
    case ScriptValue::Kind::Text:
      return integerFromText(value.text());
    default:
      return std::nullopt;
  }
}

std::optional<double> readReal(const ScriptValue& value) {
  switch (value.kind()) {
    case ScriptValue::Kind::Integer:
    case ScriptValue::Kind::Boolean:
      return static_cast<double>(value.integerValue());
    case ScriptValue::Kind::Real:
      return value.realValue();
    case ScriptValue::Kind::Text:
      return realFromText(value.text());
    default:
      return std::nullopt;
  }
}

// Goes through the integer reading, so 0.5 is cut to 0 and reads as false, as does a text without
// a leading number.
bool readFlag(const ScriptValue& value) {
  auto integer = readInteger(value);
  return integer && *integer != 0;
}

}  // namespace tarvel
