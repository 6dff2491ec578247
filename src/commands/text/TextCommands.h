#pragma once

#include <optional>

#include "values/ScriptValue.h"

namespace tarvel {

// The three text commands. Each takes {operation name, subject, optional argument}; the
// name is compared after lower-casing. No reply (no value) with fewer than 2 items;
// missing value for an unknown name or an operation that gives no result.

// Path operations: "lastpathcomponent", "stringbyexpandingtildeinpath", ...
std::optional<ScriptValue> textPath(const ScriptList& arguments);
// URL escaping, parsing and HTML escaping: "encodeuricomponent", "parseurl", ...
std::optional<ScriptValue> textURL(const ScriptList& arguments);
// Case conversion and one-value formatting: "uppercasestring", "printfint", ...
std::optional<ScriptValue> textUtil(const ScriptList& arguments);

}  // namespace tarvel
