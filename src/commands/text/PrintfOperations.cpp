/*
 * Formats one number with a printf-style format that is checked before snprintf sees it.
 * checkFormat walks the text and has checkConversion rebuild its single conversion in a form whose
 * length modifier matches a known C type. The formatWith functions then cast the value to that
 * type, and formatChecked prints it and returns valid UTF-8. The two argument functions turn
 * script values into the numbers to pass in.
 */
#include "commands/text/PrintfOperations.h"

#include <unicode/ustring.h>

#include <cstdio>
#include <cstring>
#include <limits>

#include "values/NumberReading.h"

namespace tarvel {

namespace {

enum class ArgumentKind { Integer, Double };

// How the one argument is handed to the C formatter.
enum class Passing { Int, LongLong, Double, LongDouble };

// The two fields belong together: snprintf reads its argument by what the format says, so a value
// passed as another type than `passing` names would be undefined behaviour.
struct CheckedFormat {
  std::string format;  // rewritten for the C formatter
  Passing passing;
};

// Moves `i` past a run of digits. No digits at all is a success with value 0; a number above the
// limit fails. Testing before each multiplication keeps the value at 40969 or less, so it cannot
// overflow.
bool readDigits(const std::string& format, std::size_t& i, int& value) {
  value = 0;
  std::size_t start = i;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
    if (value > kLargestFormatWidth) return false;
    value = value * 10 + (format[i] - '0');
    ++i;
  }
  return i == start || value <= kLargestFormatWidth;
}

// Checks one conversion starting after its "%"; appends its C form to `out`.
std::optional<Passing> checkConversion(const std::string& format, std::size_t& i, ArgumentKind kind,
                                       std::string& out) {
  // An argument position: only the first (and only) argument exists.
  std::size_t afterPosition = i;
  int number = 0;
  // Read with a separate position, because digits without a "$" are a width or a flag and must be
  // read again from `i`. The position itself is left out of the C form: "%1$5d" becomes "%5d".
  if (readDigits(format, afterPosition, number) && afterPosition < format.size() &&
      format[afterPosition] == '$') {
    if (number != 1) return std::nullopt;
    i = afterPosition + 1;
  }
  std::string cForm = "%";
  // strchr also finds the terminating NUL of its list, so a NUL in the format is ruled out
  // separately.
  while (i < format.size() && std::strchr("-+ #0'", format[i]) && format[i] != '\0')
    cForm += format[i++];
  std::size_t start = i;
  if (!readDigits(format, i, number)) return std::nullopt;
  cForm += format.substr(start, i - start);
  if (i < format.size() && format[i] == '.') {
    // The start is taken before the dot is passed, so the dot is copied too. A dot without digits
    // stays, which C reads as precision 0. A "*" is not a digit, so it ends up as the conversion
    // letter and is refused.
    start = i++;
    if (!readDigits(format, i, number)) return std::nullopt;
    cForm += format.substr(start, i - start);
  }
  std::string length;
  while (i < format.size() && std::strchr("hlqLjzt", format[i]) && format[i] != '\0' &&
         length.size() < 2)
    length += format[i++];
  if (i >= format.size()) return std::nullopt;
  const char conversion = format[i++];
  std::optional<Passing> passing;
  if (kind == ArgumentKind::Integer && conversion != '\0' && std::strchr("diouxXc", conversion)) {
    // Variadic calls promote short and char to int, so these lengths all pass an int and C narrows
    // it when printing: "%hhd" of 300 gives 44.
    if (length.empty() || length == "h" || length == "hh") {
      if (conversion == 'c' && !length.empty()) return std::nullopt;
      cForm += length;
      passing = Passing::Int;
    } else if (conversion != 'c' && (length == "l" || length == "ll" || length == "q" ||
                                     length == "j" || length == "z" || length == "t")) {
      // Every longer integer length is rewritten to "ll" and the value widened to match, so "%zd"
      // becomes "%lld". Widening keeps the sign, which shows in hex: -1 prints 8 f digits with
      // "%x" and 16 with "%lx".
      cForm += "ll";
      passing = Passing::LongLong;
    }
  } else if (kind == ArgumentKind::Double && conversion != '\0' &&
             std::strchr("fFeEgGaA", conversion)) {
    if (length.empty() || length == "l") {
      // An "l" means nothing to C before a floating conversion, so it is dropped: "%lf" becomes
      // "%f".
      passing = Passing::Double;
    } else if (length == "L") {
      cForm += "L";
      passing = Passing::LongDouble;
    }
  }
  // Still empty for a letter of the other kind, an unknown one or a length that does not fit it;
  // `out` has not been touched by then.
  if (!passing) return std::nullopt;
  out += cForm;
  out += conversion;
  return passing;
}

std::optional<CheckedFormat> checkFormat(const std::string& format, ArgumentKind kind) {
  CheckedFormat checked;
  int conversions = 0;
  for (std::size_t i = 0; i < format.size();) {
    char c = format[i++];
    if (c == '\0') return std::nullopt;  // the C formatter would stop there
    if (c != '%') {
      checked.format += c;
      continue;
    }
    if (i < format.size() && format[i] == '%') {
      // Kept doubled, since the C formatter reduces it to one "%".
      checked.format += "%%";
      ++i;
      continue;
    }
    auto passing = checkConversion(format, i, kind, checked.format);
    if (!passing || ++conversions > 1) return std::nullopt;
    checked.passing = *passing;
  }
  // A second conversion has already returned above, so this catches a format with none.
  if (conversions != 1) return std::nullopt;
  return checked;
}

// A byte the C formatter wrote that is not UTF-8 ("%c" of 200) becomes U+FFFD.
std::string asUtf8(const std::string& bytes) {
  // UTF-8 never decodes to more UTF-16 units than it has bytes, and a unit needs at most three
  // bytes on the way back, which sizes both buffers.
  std::u16string unicode(bytes.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(unicode.data(), static_cast<int32_t>(unicode.size()), &length, bytes.data(),
                       static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  std::string out(static_cast<std::size_t>(length) * 3, '\0');
  int32_t written = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, unicode.data(), length,
              &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0);
  return out;
}

// Prints twice, first only to measure. The extra byte holds the closing NUL and is cut off again.
// Since the length comes from the count, a NUL written by "%c" of 0 stays in the result.
template <typename Value>
std::optional<std::string> formatChecked(const std::string& format, Value value) {
  int size = std::snprintf(nullptr, 0, format.c_str(), value);
  if (size < 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(out.data(), out.size(), format.c_str(), value);
  out.resize(static_cast<std::size_t>(size));
  return asUtf8(out);
}

// A plain cast would wrap; here 3000000000 becomes 2147483647.
std::int32_t clampToInt32(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::optional<std::string> formatWithInteger(const std::string& format, std::int32_t value) {
  auto checked = checkFormat(format, ArgumentKind::Integer);
  if (!checked) return std::nullopt;
  if (checked->passing == Passing::LongLong)
    return formatChecked(checked->format, static_cast<long long>(value));
  return formatChecked(checked->format, static_cast<int>(value));
}

std::optional<std::string> formatWithDouble(const std::string& format, double value) {
  auto checked = checkFormat(format, ArgumentKind::Double);
  if (!checked) return std::nullopt;
  if (checked->passing == Passing::LongDouble)
    return formatChecked(checked->format, static_cast<long double>(value));
  return formatChecked(checked->format, value);
}

std::optional<std::int32_t> printfIntegerArgument(const ScriptValue& value) {
  auto integer = readInteger(value);
  if (!integer) return std::nullopt;
  return clampToInt32(*integer);
}

std::optional<double> printfDoubleArgument(const ScriptValue& value) {
  return readReal(value);
}

}  // namespace tarvel
