#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "values/ScriptValue.h"

namespace tarvel {

// printf-style formatting with exactly one argument. The format must hold exactly one
// conversion for the argument's kind (d i o u x X c for the integer, f F e E g G a A for the
// double), with any flags, a width and a precision given as digits (at most
// kLargestFormatWidth), an optional "1$" and a length modifier; "%%" is a literal "%". Any
// other format (no conversion, several, "*", a text, pointer or count conversion) gives no
// value, so nothing is ever read beyond the one argument.
inline constexpr int kLargestFormatWidth = 4096;
std::optional<std::string> formatWithInteger(const std::string& format, std::int32_t value);
std::optional<std::string> formatWithDouble(const std::string& format, double value);

// The argument conversions: numbers by value (the integer truncated toward zero and held
// to the 32-bit range), texts by the number they start with, "" as 0. No value for a
// list, record or other kind.
std::optional<std::int32_t> printfIntegerArgument(const ScriptValue& value);
std::optional<double> printfDoubleArgument(const ScriptValue& value);

}  // namespace tarvel
