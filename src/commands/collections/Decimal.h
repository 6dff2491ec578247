#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel {

// An exact decimal number: sign, a mantissa of at most 38 decimal digits and a decimal
// exponent from -128 to 127 (value = mantissa * 10^exponent). Every result is rounded once
// to 38 significant digits, halves away from zero; a result that needs an exponent below
// -128 keeps fewer digits. Operations answer no value where the result has no such form:
// division by zero, results whose magnitude reaches 10^165, and non-zero results so small
// that they round to zero.
class Decimal {
 public:
  static constexpr int kDigits = 38;
  static constexpr int kMinExponent = -128;
  static constexpr int kMaxExponent = 127;

  Decimal() = default;  // zero

  static Decimal fromInteger(std::int64_t value);
  // The double's shortest decimal form that reads back as the same double, so 0.1 is
  // exactly 0.1. No value for NaN, infinities and doubles outside the range.
  static std::optional<Decimal> fromDouble(double value);
  // A whole text that is one decimal number: blanks around it, a sign, digits with at most
  // one decimal point, an optional exponent ("e" or "E", a sign, digits). Rounded to 38
  // digits. No value for anything else ("nan", "inf", hexadecimal, empty texts ...).
  static std::optional<Decimal> fromText(std::string_view text);

  std::optional<Decimal> plus(const Decimal& other) const;
  std::optional<Decimal> minus(const Decimal& other) const;
  std::optional<Decimal> times(const Decimal& other) const;
  std::optional<Decimal> dividedBy(const Decimal& other) const;

  bool isZero() const { return mantissa_ == 0; }
  bool isNegative() const { return negative_; }
  // Whether the value truncated to an integer is 0 (its magnitude is below 1).
  bool truncatesToZero() const;
  // The nearest double.
  double toDouble() const;
  // The exact value as "[-]DIGITSE<exponent>" with no trailing zeros in DIGITS ("3E-1" for
  // 0.3, "121E-2" for 1.21), and "0" for zero; fromText reads it back unchanged.
  std::string text() const;

  bool operator==(const Decimal& other) const = default;

 private:
  friend struct DecimalBuilder;
  bool negative_ = false;
  unsigned __int128 mantissa_ = 0;  // below 10^38, no trailing zeros unless the exponent is 127
  int exponent_ = 0;
};

}  // namespace tarvel
