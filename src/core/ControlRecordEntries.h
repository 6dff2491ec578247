#pragma once

// Reading the entries of a (lower-cased) control record. Each reader answers no value
// when the key is absent or its value has the wrong kind, so that the key is skipped.
#include <cstdint>
#include <optional>
#include <string>

#include "values/NumberReading.h"
#include "values/ScriptValue.h"

namespace tarvel::control {

inline std::optional<std::int64_t> integerEntry(const ScriptRecord& record, const char* key) {
  const ScriptValue* value = record.find(key);
  return value ? readInteger(*value) : std::nullopt;
}

// A 32-bit setting; numbers beyond its range are held at its ends.
inline std::optional<std::int32_t> int32Entry(const ScriptRecord& record, const char* key) {
  auto integer = integerEntry(record, key);
  if (!integer) return std::nullopt;
  return clampedInt32(*integer);
}

inline std::optional<bool> flagEntry(const ScriptRecord& record, const char* key) {
  auto integer = integerEntry(record, key);
  if (!integer) return std::nullopt;
  return *integer != 0;
}

inline std::optional<double> realEntry(const ScriptRecord& record, const char* key) {
  const ScriptValue* value = record.find(key);
  return value ? readReal(*value) : std::nullopt;
}

// Texts only: the missing value, like any other kind, leaves the key unapplied.
inline const std::string* textEntry(const ScriptRecord& record, const char* key) {
  const ScriptValue* value = record.find(key);
  return value && value->isText() ? &value->text() : nullptr;
}

inline const ScriptList* listEntry(const ScriptRecord& record, const char* key) {
  const ScriptValue* value = record.find(key);
  return value && value->isList() ? &value->list() : nullptr;
}

inline const ScriptRecord* recordEntry(const ScriptRecord& record, const char* key) {
  const ScriptValue* value = record.find(key);
  return value && value->isRecord() ? &value->record() : nullptr;
}

}  // namespace tarvel::control
