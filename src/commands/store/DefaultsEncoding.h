#pragma once

#include "values/ScriptValue.h"

namespace tarvel {

// The store keeps values that a property list cannot hold. Before the store goes into the
// user defaults such values are written as one-entry dictionaries with a reserved key, and
// read back into what they were when the store is loaded:
//
//   four-char code          {"$tarvel-code": "msng"}   (the code's four characters, or the
//                                                       code as an integer when one of them
//                                                       is not printable ASCII)
//   null                    {"$tarvel-null": true}
//   engine object           {"$tarvel-null": true}     (it cannot outlive the run)
//   real NaN or infinity    {"$tarvel-real": "nan" | "inf" | "-inf"}
//   text that is not UTF-8  {"$tarvel-bytes": "<hex digits of the bytes>"}
//   record with a code key, a text key that is not UTF-8 or one starting with "$tarvel-":
//                           {"$tarvel-entries": [[key, value], ...]} in record order,
//                           each code key written as {"$tarvel-code": ...}
//
// Anything else is written as it is, lists and records item by item. On the way back a
// four-char code that the property-list layer already decoded is kept as it is, and a
// dictionary that is not exactly one of the forms above stays a record.
ScriptValue encodeForDefaults(const ScriptValue& value);
ScriptValue decodeFromDefaults(const ScriptValue& value);

}  // namespace tarvel
