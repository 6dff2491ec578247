/*
 * Converts values without a property-list form to single-key dictionaries and back. encodeScalar
 * and encodeRecord build the stored forms, looksReserved picks out plain records that need
 * encodeRecord's wrapping, and decodeReserved recognises a stored form on reading. Both directions
 * handle one level only: values nested in a record pass through as they are.
 */
#include "platform/common/PropertyListEncoding.h"

#include <string>

namespace tarvel::platform::propertylist {

namespace {

constexpr std::string_view kReservedPrefix = "$tarvel-";

bool isPrintableAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

ScriptValue encodeCode(FourCharCode code) {
  std::string text = fourCharCodeText(code);
  if (isPrintableAscii(text)) return ScriptRecord{{kCodeKey, ScriptValue(text)}};
  return ScriptRecord{{kCodeKey, ScriptValue::integer(code)}};
}

// Accepts both forms that encodeCode writes. The range check keeps the cast from dropping bits of
// a larger or negative number.
std::optional<FourCharCode> decodeCode(const ScriptValue& value) {
  if (value.isText() && value.text().size() == 4) return fourCharCode(value.text());
  if (value.isInteger() && value.integerValue() >= 0 && value.integerValue() <= 0xFFFFFFFFll)
    return static_cast<FourCharCode>(value.integerValue());
  return std::nullopt;
}

// One malformed pair rejects the whole list, so no partly filled record is returned. Code keys are
// expected as code values, which means the inner dictionaries must be decoded before the outer
// one.
std::optional<ScriptValue> decodeRecord(const ScriptValue& pairs) {
  if (!pairs.isList()) return std::nullopt;
  ScriptRecord record;
  for (const auto& pair : pairs.list()) {
    if (!pair.isList() || pair.list().size() != 2) return std::nullopt;
    const ScriptValue& key = pair.list()[0];
    if (key.isText()) {
      record.set(RecordKey(key.text()), pair.list()[1]);
    } else if (key.isCode()) {
      record.set(RecordKey::ofCode(key.codeValue()), pair.list()[1]);
    } else {
      return std::nullopt;
    }
  }
  return ScriptValue(std::move(record));
}

}  // namespace

ScriptRecord encodeScalar(const ScriptValue& value) {
  switch (value.kind()) {
    case ScriptValue::Kind::Code:
      return encodeCode(value.codeValue()).record();
    case ScriptValue::Kind::Script:
      return ScriptRecord{{kScriptKey, ScriptValue::boolean(true)}};
    default:
      return ScriptRecord{{kNullKey, ScriptValue::boolean(true)}};
  }
}

// A list of pairs keeps the record's order and lets a key be something other than a string. Code
// keys are left as code values here and still need encodeScalar.
ScriptRecord encodeRecord(const ScriptRecord& record) {
  ScriptList pairs;
  pairs.reserve(record.size());
  for (const auto& [key, value] : record) {
    ScriptValue storedKey = key.isCode ? ScriptValue::code(key.code) : ScriptValue(key.text);
    pairs.push_back(ScriptList{storedKey, value});
  }
  return ScriptRecord{{kRecordKey, ScriptValue(std::move(pairs))}};
}

// Tests the prefix rather than the known keys, so a record with the single key "$tarvel-x" is also
// reported. A record with two or more entries cannot be mistaken, since decodeReserved accepts
// exactly one.
bool looksReserved(const ScriptRecord& record) {
  if (record.size() != 1) return false;
  const RecordKey& key = record.entries().front().first;
  return !key.isCode && key.text.compare(0, kReservedPrefix.size(), kReservedPrefix) == 0;
}

std::optional<ScriptValue> decodeReserved(const ScriptRecord& record) {
  if (record.size() != 1) return std::nullopt;
  const auto& [key, value] = record.entries().front();
  if (key.isCode) return std::nullopt;
  if (key.text == kNullKey && value.isBoolean()) return ScriptValue::null();
  if (key.text == kScriptKey && value.isBoolean()) return ScriptValue::missing();
  if (key.text == kCodeKey) {
    if (auto code = decodeCode(value)) return ScriptValue::code(*code);
    // No value here makes the caller treat the dictionary as ordinary data, for example when the
    // text is not four bytes long.
    return std::nullopt;
  }
  if (key.text == kRecordKey) return decodeRecord(value);
  return std::nullopt;
}

}  // namespace tarvel::platform::propertylist
