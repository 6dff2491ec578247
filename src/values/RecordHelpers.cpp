/*
 * Lower-cases record labels and stores optional values in records and lists, filling gaps with a
 * substitute. The two substitutes are process-wide and separate, and a setter affects later calls
 * only.
 */
#include "values/RecordHelpers.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tarvel {

namespace {
// Being local to the function, the static is created on first use, so it is ready even during
// start-up.
std::optional<ScriptValue>& recordSubstitute() {
  static std::optional<ScriptValue> value;
  return value;
}
std::optional<ScriptValue>& listSubstitute() {
  static std::optional<ScriptValue> value;
  return value;
}
}  // namespace

// Plain ASCII needs no ICU. Other text uses the root locale, so the same label gives the same key
// whatever the user's language.
std::string lowercaseText(const std::string& text) {
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) {
    std::string out = text;
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

// Code keys stay as they are, and records inside lists are copied unchanged. "Name" and "name"
// become the same key and reach `set` in their original order.
ScriptRecord lowercaseKeyDictionary(const ScriptRecord& record) {
  ScriptRecord result;
  result.reserve(record.size());
  for (const auto& [key, value] : record) {
    RecordKey newKey = key.isCode ? key : RecordKey(lowercaseText(key.text));
    if (value.isRecord())
      result.set(newKey, ScriptValue(lowercaseKeyDictionary(value.record())));
    else
      result.set(newKey, value);
  }
  return result;
}

// The key is set even without a value, so an absent value still leaves an entry.
void setObjectOrNull(ScriptRecord& record, const std::optional<ScriptValue>& value,
                     const RecordKey& key) {
  if (value)
    record.set(key, *value);
  else
    record.set(key, recordSubstitute().value_or(ScriptValue::null()));
}

void addObjectOrNull(ScriptList& list, const std::optional<ScriptValue>& value) {
  if (value)
    list.push_back(*value);
  else
    list.push_back(listSubstitute().value_or(ScriptValue::null()));
}

// Passing no value brings back plain null.
void setSetObjectNullValue(std::optional<ScriptValue> value) {
  recordSubstitute() = std::move(value);
}
void setAddObjectOrNullObject(std::optional<ScriptValue> value) {
  listSubstitute() = std::move(value);
}

}  // namespace tarvel
