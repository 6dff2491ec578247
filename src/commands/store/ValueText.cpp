/*
 * Turns script values into texts and record keys, and keys back into values. textForm picks a form
 * by the value's kind and leaves reals to shortestRealText; recordKeyFor uses it for values that
 * are neither codes nor texts.
 */
#include "commands/store/ValueText.h"

#include <charconv>
#include <cmath>

#include "values/Description.h"

namespace tarvel {

std::string shortestRealText(double value) {
  // NaN and infinity are settled first, so a NaN's sign never reaches the text.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general);
  if (error != std::errc()) return describe(ScriptValue::real(value));
  return std::string(buffer, end);
}

std::string textForm(const ScriptValue& value) {
  switch (value.kind()) {
    case ScriptValue::Kind::Text:
      return value.text();
    case ScriptValue::Kind::Integer:
      return std::to_string(value.integerValue());
    case ScriptValue::Kind::Boolean:
      return value.booleanValue() ? "1" : "0";
    case ScriptValue::Kind::Real:
      return shortestRealText(value.realValue());
    default:
      return describe(value);
  }
}

RecordKey recordKeyFor(const ScriptValue& value) {
  if (value.isCode()) return RecordKey::ofCode(value.codeValue());
  if (value.isText()) return RecordKey(value.text());
  return RecordKey(textForm(value));
}

// The original kind is not restored: integer 1 becomes key "1" and comes back as the text "1".
ScriptValue valueForRecordKey(const RecordKey& key) {
  return key.isCode ? ScriptValue::code(key.code) : ScriptValue(key.text);
}

}  // namespace tarvel
