#pragma once

#include <optional>

#include "values/ScriptValue.h"

namespace tarvel::platform::propertylist {

// Values that a property list has no form for are stored as a dictionary with a single
// reserved key, so that they come back unchanged when the file is read:
//
//   null                         {"$tarvel-null": true}
//   four-char code (missing      {"$tarvel-code": "msng"}   the code as four characters when
//   value included)                                         they are printable ASCII, else
//                                                           {"$tarvel-code": <the 32-bit number>}
//   record with code keys, or    {"$tarvel-record": [[key, value], ...]}  in record order; a
//   a record that would be                                   key is a string (text key) or a
//   mistaken for one of these                                {"$tarvel-code": ...} (code key)
//   engine object (script)       {"$tarvel-script": true}   cannot be stored; reads back as
//                                                           the missing value
//
// A dictionary in a file whose single key is reserved but whose value does not fit the
// form reads as an ordinary record.
constexpr const char* kNullKey = "$tarvel-null";
constexpr const char* kCodeKey = "$tarvel-code";
constexpr const char* kRecordKey = "$tarvel-record";
constexpr const char* kScriptKey = "$tarvel-script";

// The stored form of a null, code or script value.
ScriptRecord encodeScalar(const ScriptValue& value);
// The stored form of a record that cannot be a plain dictionary.
ScriptRecord encodeRecord(const ScriptRecord& record);
// True when a plain dictionary of this record would read back as a reserved form.
bool looksReserved(const ScriptRecord& record);
// The value a dictionary (already read into a record) stands for, when it is a reserved
// form; no value for an ordinary dictionary.
std::optional<ScriptValue> decodeReserved(const ScriptRecord& record);

}  // namespace tarvel::platform::propertylist
