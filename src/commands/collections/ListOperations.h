#pragma once

#include <optional>
#include <string>

#include "values/ScriptValue.h"

namespace tarvel {

// The list operations, performed on `list` in place. `operation` is compared after
// lower-casing; v1 and v2 are the operation's arguments (the empty text when not given).
// Answers the operation's result, or no value where the operation has none (among them
// every name outside the table, and arguments of a kind the operation cannot use, which
// leave the list unchanged).
std::optional<ScriptValue> handleNSMutableArray(ScriptList& list, const std::string& operation,
                                                const ScriptValue& v1, const ScriptValue& v2);

// A new list with every text item lower-cased and every other item as it was.
ScriptList lowercaseStringArray(const ScriptList& list);

}  // namespace tarvel
