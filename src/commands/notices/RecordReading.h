/*
 * Looks up a record entry by key and reads it as text, integer, flag or real, so that callers can
 * treat a missing entry and an unusable one alike.
 */
#pragma once

#include <optional>
#include <string>

#include "values/NumberReading.h"
#include "values/ScriptValue.h"

namespace tarvel::notices {

// Entries of a notice or sound record (its keys lower-cased); a value of the wrong kind
// counts as absent.
inline const std::string* textOf(const ScriptRecord& record, const char* key) {
  const ScriptValue* value = record.find(key);
  // The pointer refers into the record and is good only while the record stands unchanged;
  // optionalTextOf gives a copy instead.
  return value && value->isText() ? &value->text() : nullptr;
}

inline std::optional<std::string> optionalTextOf(const ScriptRecord& record, const char* key) {
  const std::string* text = textOf(record, key);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

inline std::optional<std::int64_t> integerOf(const ScriptRecord& record, const char* key) {
  const ScriptValue* value = record.find(key);
  return value ? readInteger(*value) : std::nullopt;
}

inline bool flagOf(const ScriptRecord& record, const char* key) {
  auto integer = integerOf(record, key);
  // An absent or unreadable number is false; -1 and 2 are as true as 1.
  return integer && *integer != 0;
}

inline std::optional<double> realOf(const ScriptRecord& record, const char* key) {
  const ScriptValue* value = record.find(key);
  return value ? readReal(*value) : std::nullopt;
}

}  // namespace tarvel::notices
