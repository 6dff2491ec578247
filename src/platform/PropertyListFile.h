#pragma once

#include <optional>
#include <string>

#include "values/ScriptValue.h"

namespace tarvel::platform {

// Reads a property-list file (XML or binary) into a value: dictionaries become records
// with text keys, arrays lists, strings texts, integers, reals, booleans as they are,
// dates texts in ISO 8601 form, data texts when they hold UTF-8. No value when the file
// is missing or not a property list.
std::optional<ScriptValue> readPropertyListFile(const std::string& path);

// Writes a value as an XML property list, atomically (temporary file, fsync, rename).
// Texts that XML cannot carry (control characters, NUL) are written as data; null, codes
// and records with code keys as reserved single-key dictionaries that read back as they
// were (platform/common/PropertyListEncoding.h lists them).
bool writePropertyListFile(const std::string& path, const ScriptValue& value);

}  // namespace tarvel::platform
