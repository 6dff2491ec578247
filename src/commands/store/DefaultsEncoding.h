#pragma once

#include "values/ScriptValue.h"

namespace tarvel {

// The store's "Dict" value is written by the property-list layer, which already keeps
// nulls, four-char codes (the missing value among them) and records with code keys (see
// platform/common/PropertyListEncoding.h). Two kinds of value it cannot keep are written as
// one-entry dictionaries with a reserved key before the store goes into the defaults, and
// read back into what they were when the store is loaded:
//
//   text that is not UTF-8  {"$tarvel-bytes": "<hex digits of the bytes>"}
//   real NaN or infinity    {"$tarvel-real": "nan" | "inf" | "-inf"}
//   record with a text key that is not UTF-8, or a one-entry record that would read back
//   as one of these forms:  {"$tarvel-entries": [[key, value], ...]} in record order, each
//                           key a text, a four-char code or a "$tarvel-bytes" dictionary
//
// Everything else is written as it is, lists and records item by item. A dictionary that is
// not exactly one of the forms above reads back as a record.
ScriptValue encodeForDefaults(const ScriptValue& value);
ScriptValue decodeFromDefaults(const ScriptValue& value);

}  // namespace tarvel
