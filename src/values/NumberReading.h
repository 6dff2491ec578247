#pragma once

#include <cstdint>
#include <optional>

#include "values/ScriptValue.h"

namespace tarvel {

// Lenient number reading: numbers as they are, booleans as 1 or 0, texts by the decimal
// number they start with (0 when they start with none). Lists, records, codes and null
// have no number: the reader treats them as absent.
std::optional<std::int64_t> readInteger(const ScriptValue& value);
std::optional<double> readReal(const ScriptValue& value);
// A flag is a value read as an integer and tested for non-zero; absent reads as false.
bool readFlag(const ScriptValue& value);

// A number narrowed into a 32-bit field: held at the field's ends, never wrapped. A real
// is cut toward zero first; one that is not a number gives 0.
std::int32_t clampedInt32(std::int64_t value);
std::int32_t clampedInt32(double value);

// The number at the start of a text, after leading white space.
std::int64_t integerFromText(const std::string& text);
double realFromText(const std::string& text);

}  // namespace tarvel
