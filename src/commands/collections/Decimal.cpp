/*
 * Does decimal arithmetic on vectors of digits, least significant first, and rounds each result
 * once to a 38-digit mantissa. Parsing and the arithmetic pass a sign, digits and an exponent to
 * DecimalBuilder::finish, which rounds, checks the range and strips trailing zeros. Equal values
 * thus end up with equal fields, which the defaulted == relies on. Doubles take the way through
 * text in both directions. The digit helpers expect operands without leading zeros and trim their
 * own results to match.
 */
#include "commands/collections/Decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tarvel {

namespace {

// An unsigned integer as decimal digits, least significant first, without leading zeros
// (zero has no digits). The operands of one operation never exceed a few hundred digits,
// so plain schoolbook arithmetic is fast enough and easy to check.
using Digits = std::vector<std::uint8_t>;

void trim(Digits& d) {
  while (!d.empty() && d.back() == 0) d.pop_back();
}

// Peels off the lowest digit first, so 120 becomes {0, 2, 1} and zero becomes an empty vector.
Digits digitsOf(unsigned __int128 value) {
  Digits d;
  while (value != 0) {
    d.push_back(static_cast<std::uint8_t>(value % 10));
    value /= 10;
  }
  return d;
}

// Inverse of digitsOf. The caller must pass at most 38 digits: 10^38 still fits in 128 bits, but
// longer values can wrap around.
unsigned __int128 valueOf(const Digits& d) {
  unsigned __int128 value = 0;
  for (auto it = d.rbegin(); it != d.rend(); ++it) value = value * 10 + *it;
  return value;
}

int compare(const Digits& a, const Digits& b) {
  // With no leading zeros the longer number is the larger one; only equal lengths need a
  // digit-by-digit look from the top.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

Digits add(const Digits& a, const Digits& b) {
  // One place more than the longer operand leaves room for the last carry, as in 99 + 1; trim
  // removes it when unused.
  Digits sum(std::max(a.size(), b.size()) + 1, 0);
  int carry = 0;
  for (std::size_t i = 0; i < sum.size(); ++i) {
    int digit = carry + (i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0);
    sum[i] = static_cast<std::uint8_t>(digit % 10);
    carry = digit / 10;
  }
  trim(sum);
  return sum;
}

// a - b for a >= b.
Digits subtract(const Digits& a, const Digits& b) {
  Digits difference(a.size(), 0);
  int borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A negative digit borrows ten from the next place: for 12 - 5 the lowest place gives 2 - 5 =
    // -3, stored as 7 with a borrow, and the next gives 1 - 1 = 0, which trim drops.
    int digit = a[i] - borrow - (i < b.size() ? b[i] : 0);
    borrow = digit < 0 ? 1 : 0;
    difference[i] = static_cast<std::uint8_t>(digit + 10 * borrow);
  }
  trim(difference);
  return difference;
}

void subtractInPlace(Digits& a, const Digits& b) {
  a = subtract(a, b);
}

Digits multiply(const Digits& a, const Digits& b) {
  if (a.empty() || b.empty()) return {};
  // Columns are summed first and carried afterwards: 12 * 34 gives the columns 8, 10, 3 from the
  // lowest up, and the carry pass turns them into 408.
  std::vector<std::uint32_t> columns(a.size() + b.size(), 0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) columns[i + j] += a[i] * b[j];
  Digits product(columns.size() + 1, 0);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < product.size(); ++i) {
    std::uint64_t digit = carry + (i < columns.size() ? columns[i] : 0);
    product[i] = static_cast<std::uint8_t>(digit % 10);
    carry = digit / 10;
  }
  trim(product);
  return product;
}

// a * 10^k.
Digits shifted(const Digits& a, std::size_t k) {
  // Zero must stay an empty vector; putting zeros in front would break the form compare depends
  // on.
  if (a.empty()) return a;
  Digits out(k, 0);
  out.insert(out.end(), a.begin(), a.end());
  return out;
}

// floor(a / b) for b > 0, by long division one digit at a time.
Digits divide(const Digits& a, const Digits& b) {
  Digits quotient(a.size(), 0);
  Digits remainder;
  for (std::size_t i = a.size(); i-- > 0;) {
    // Inserting at the low end multiplies the remainder by ten and brings down the next digit of
    // a. The trim after it matters when both are zero, since {0} would look like a one-digit
    // number to compare.
    remainder.insert(remainder.begin(), a[i]);
    trim(remainder);
    std::uint8_t digit = 0;
    // Runs at most nine times, because the remainder was below b before the new digit came down. A
    // zero b would never end the loop, so callers must rule it out.
    while (compare(remainder, b) >= 0) {
      subtractInPlace(remainder, b);
      ++digit;
    }
    quotient[i] = digit;
  }
  trim(quotient);
  return quotient;
}

}  // namespace

// Builds a Decimal from an exact (or, for quotients, sufficiently long) digit string by
// rounding it once to the representable form.
struct DecimalBuilder {
  static std::optional<Decimal> finish(bool negative, Digits digits, std::int64_t exponent) {
    trim(digits);
    if (digits.empty()) return Decimal();
    std::int64_t count = static_cast<std::int64_t>(digits.size());
    // Drops enough low digits to satisfy both limits, the 38 digits and the lowest exponent. For
    // 127E-130 the exponent decides: two digits go and 1E-128 remains.
    std::int64_t drop =
        std::max<std::int64_t>({0, count - Decimal::kDigits, Decimal::kMinExponent - exponent});
    if (drop > 0) {
      // Halves away from zero: only the first dropped digit decides.
      int first = drop - 1 < count ? digits[static_cast<std::size_t>(drop - 1)] : 0;
      // When every digit is dropped, the rounding below can still bring back a 1: 5E-129 becomes
      // 1E-128, while 4E-129 ends up empty and gives no value.
      if (drop >= count)
        digits.clear();
      else
        digits.erase(digits.begin(), digits.begin() + drop);
      exponent += drop;
      if (first >= 5) digits = add(digits, Digits{1});
      if (static_cast<std::int64_t>(digits.size()) > Decimal::kDigits) {
        digits.erase(digits.begin());  // 99..9 + 1 = 10..0: one zero less, same value
        ++exponent;
      }
      if (digits.empty()) return std::nullopt;  // a non-zero value rounded away entirely
    }
    count = static_cast<std::int64_t>(digits.size());
    // Tests the power of ten of the leading digit, so that scaling the mantissa up in the next
    // loop cannot take it past 38 digits.
    if (exponent + count - 1 > Decimal::kMaxExponent + Decimal::kDigits - 1) return std::nullopt;
    unsigned __int128 mantissa = valueOf(digits);
    // Moves surplus exponent into the mantissa: 1E130 is stored as 1000E127.
    for (; exponent > Decimal::kMaxExponent; --exponent) mantissa *= 10;
    // Gives each value one stored form, for example 120E1 becomes 12E2. The mantissa is not zero
    // here, so the loop ends.
    for (; mantissa % 10 == 0 && exponent < Decimal::kMaxExponent; ++exponent) mantissa /= 10;
    Decimal result;
    result.negative_ = negative;
    result.mantissa_ = mantissa;
    result.exponent_ = static_cast<int>(exponent);
    return result;
  }

  static Digits digits(const Decimal& d) { return digitsOf(d.mantissa_); }
  static int exponent(const Decimal& d) { return d.exponent_; }
  static bool negative(const Decimal& d) { return d.negative_; }

  static std::optional<Decimal> sum(const Decimal& a, const Decimal& b, bool negateB) {
    bool negativeB = b.negative_ != negateB;
    if (b.isZero()) return a;
    if (a.isZero()) {
      Decimal result = b;
      result.negative_ = negativeB;
      return result;
    }
    // Brings both numbers to the smaller exponent so that digits line up: 1.5 + 2 becomes 15E-1 +
    // 20E-1 = 35E-1. Exponents span -128 to 127, so at most 255 zeros are added.
    int exponent = std::min(a.exponent_, b.exponent_);
    Digits x = shifted(digits(a), static_cast<std::size_t>(a.exponent_ - exponent));
    Digits y = shifted(digits(b), static_cast<std::size_t>(b.exponent_ - exponent));
    if (a.negative_ == negativeB) return finish(a.negative_, add(x, y), exponent);
    // The signs differ, so the smaller magnitude is taken from the larger, whose sign wins: 3 - 5
    // gives 2 with the sign of the negated 5. This also keeps the precondition of subtract.
    int order = compare(x, y);
    if (order == 0) return Decimal();
    if (order > 0) return finish(a.negative_, subtract(x, y), exponent);
    return finish(negativeB, subtract(y, x), exponent);
  }
};

Decimal Decimal::fromInteger(std::int64_t value) {
  Decimal result;
  result.negative_ = value < 0;
  // Magnitude without overflow for the most negative value.
  unsigned __int128 magnitude = value < 0 ? static_cast<unsigned __int128>(-(value + 1)) + 1
                                          : static_cast<unsigned __int128>(value);
  // The result can be dereferenced unchecked: a 64-bit integer has at most 19 digits, so nothing
  // is rounded away or out of range.
  return *DecimalBuilder::finish(result.negative_, digitsOf(magnitude), 0);
}

std::optional<Decimal> Decimal::fromDouble(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  char buffer[64];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general);
  if (error != std::errc()) return std::nullopt;
  return fromText(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

std::optional<Decimal> Decimal::fromText(std::string_view text) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  Digits reversed;  // most significant first while reading
  std::int64_t exponent = 0;
  // Leading zeros are not stored, so this flag is what tells "0" from a text without digits such
  // as ".".
  bool anyDigit = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      anyDigit = true;
      if (!reversed.empty() || c != '0') reversed.push_back(static_cast<std::uint8_t>(c - '0'));
      // Counts each digit after the point, including zeros that are not stored: "0.05" gives the
      // digit 5 and exponent -2.
      if (point) --exponent;
    } else {
      break;
    }
  }
  if (!anyDigit) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    std::size_t start = i;
    std::int64_t written = 0;
    // The cap keeps a very long exponent from overflowing the integer while the remaining digits
    // are still consumed.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      written = std::min<std::int64_t>(written * 10 + (text[i] - '0'), 1'000'000'000);
    if (i == start) return std::nullopt;
    exponent += negativeExponent ? -written : written;
  }
  // Anything left over rejects the whole text, such as the second point in "1.2.3".
  if (i != text.size()) return std::nullopt;
  std::reverse(reversed.begin(), reversed.end());
  auto result = DecimalBuilder::finish(negative, std::move(reversed), exponent);
  if (result && result->isZero()) result->negative_ = false;
  return result;
}

std::optional<Decimal> Decimal::plus(const Decimal& other) const {
  return DecimalBuilder::sum(*this, other, false);
}

std::optional<Decimal> Decimal::minus(const Decimal& other) const {
  return DecimalBuilder::sum(*this, other, true);
}

std::optional<Decimal> Decimal::times(const Decimal& other) const {
  if (isZero() || other.isZero()) return Decimal();
  return DecimalBuilder::finish(negative_ != other.negative_,
                                multiply(digitsOf(mantissa_), digitsOf(other.mantissa_)),
                                static_cast<std::int64_t>(exponent_) + other.exponent_);
}

std::optional<Decimal> Decimal::dividedBy(const Decimal& other) const {
  if (other.isZero()) return std::nullopt;
  if (isZero()) return Decimal();
  Digits dividend = digitsOf(mantissa_);
  Digits divisor = digitsOf(other.mantissa_);
  // Enough quotient digits that the first digit rounding drops is an exact one.
  std::int64_t scale =
      std::max<std::int64_t>(0, kDigits + 2 + static_cast<std::int64_t>(divisor.size()) -
                                    static_cast<std::int64_t>(dividend.size()));
  Digits quotient = divide(shifted(dividend, static_cast<std::size_t>(scale)), divisor);
  return DecimalBuilder::finish(negative_ != other.negative_, std::move(quotient),
                                static_cast<std::int64_t>(exponent_) - other.exponent_ - scale);
}

bool Decimal::truncatesToZero() const {
  // A non-zero mantissa with an exponent of 0 or more is a whole number, so its magnitude is at
  // least 1.
  if (mantissa_ == 0 || exponent_ >= 0) return mantissa_ == 0;
  // |value| < 1 when the mantissa has no more digits than the exponent shifts away.
  return static_cast<std::int64_t>(digitsOf(mantissa_).size()) <= -exponent_;
}

double Decimal::toDouble() const {
  if (mantissa_ == 0) return 0.0;
  // strtod rounds a decimal text correctly to the nearest double.
  return std::strtod(text().c_str(), nullptr);
}

std::string Decimal::text() const {
  if (mantissa_ == 0) return "0";
  unsigned __int128 mantissa = mantissa_;
  int exponent = exponent_;
  // At exponent 127 the mantissa may still end in zeros, so 10E127 is written "1E128"; fromText
  // scales it back to the same stored form.
  for (; mantissa % 10 == 0; ++exponent) mantissa /= 10;
  std::string digits;
  for (; mantissa != 0; mantissa /= 10)
    digits.insert(digits.begin(), static_cast<char>('0' + mantissa % 10));
  return (negative_ ? "-" : "") + digits + "E" + std::to_string(exponent);
}

}  // namespace tarvel
